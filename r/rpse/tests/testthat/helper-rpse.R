# The tests run the program that the environment variable RPSE names (the
# build's rpse); without it they fail and say so, rather than pass unseen.
rpse_under_test <- function() {
  p <- Sys.getenv("RPSE")
  if (!nzchar(p)) stop("set the environment variable RPSE to the built rpse program to run these tests")
  p
}

pathologists <- function() {
  utils::read.csv(system.file("extdata", "pathologists.csv", package = "rpse"))
}

# The 149 Winnipeg patients rated by two neurologists (certain, probable,
# possible or doubtful multiple sclerosis), one row per patient, as factors.
winnipeg <- function() {
  counts <- matrix(c(38, 5, 0, 1, 33, 11, 3, 0, 10, 14, 5, 6, 3, 7, 3, 10), 4, byrow = TRUE)
  labels <- c("certain", "probable", "possible", "doubtful")
  cells <- expand.grid(second = 1:4, first = 1:4)
  n <- counts[cbind(cells$first, cells$second)]
  rows <- rep(seq_len(nrow(cells)), n)
  data.frame(first = factor(labels[cells$first[rows]], levels = labels),
             second = factor(labels[cells$second[rows]], levels = labels))
}

# The program run by hand, as a user of the command line runs it.
cli <- function(...) {
  args <- c(...)
  status <- system2(rpse_under_test(), shQuote(args), stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0L, info = paste(args, collapse = " "))
}
