# A mapping of values to levels and the values of a missing rating, given
# from R, are the import's: the same case, RATERS.json and fit as the command
# line's --recode and --missing, and predict maps new rows as --classify does.

# Three raters on a six-point scale, with "unsure" and empty cells among the
# ratings, as a CSV file the way a spreadsheet writes it.
six_point_table <- function(file) {
  set.seed(26)
  n <- 240
  trait <- ifelse(runif(n) < 0.4, rnorm(n, 1.5), rnorm(n, -0.5))
  rate <- function(shift) as.character(findInterval(trait + rnorm(n, sd = 0.8) + shift,
                                                    c(-1.5, -0.5, 0.3, 1, 2)) + 1L)
  r <- data.frame(A = rate(0), B = rate(0.3), C = rate(-0.2))
  r$B[c(7, 90)] <- "unsure"
  r$C[c(12, 90, 201)] <- ""
  r$A[150] <- "NA"
  writeLines(c("A,B,C", paste(r$A, r$B, r$C, sep = ",")), file)
}

stderr_of <- function(...) {
  out <- suppressWarnings(system2(rpse_under_test(), shQuote(c(...)), stdout = FALSE, stderr = TRUE))
  expect_null(attr(out, "status"), info = paste(c(...), collapse = " "))
  sub("\r$", "", out)
}

test_that("a six-level item recoded from R is the command line's import with --recode", {
  dir <- tempfile("recode-")
  dir.create(file.path(dir, "cli"), recursive = TRUE)
  table <- file.path(dir, "cli", "ratings.csv")
  six_point_table(table)
  # "NA" is kept as text, as the file holds it; the empty cells of a column
  # of numbers are NA of R, written back as empty cells.
  ratings <- utils::read.csv(table, na.strings = character())
  expect_identical(vapply(ratings, class, ""), c(A = "character", B = "character", C = "integer"))
  recode <- c("1" = 1, "2" = 1, "3" = 2, "4" = 2, "5" = 3, "6" = 3)
  fit <- rpse_fit(ratings, recode = recode, missing = "unsure", jobs = 1,
                  dir = file.path(dir, "r"))

  case <- file.path(dir, "cli", "case")
  said <- stderr_of("import", table, "-C", case, "--recode", "1=1,2=1,3=2,4=2,5=3,6=3",
                    "--missing", "unsure,,NA,.")
  cli("--quiet", "-C", case, "--json", file.path(dir, "cli.json"))
  ref <- jsonlite::fromJSON(file.path(dir, "cli.json"), simplifyVector = FALSE)

  # The same case, byte for byte, and the same fit.
  for (f in c("DATA.RPS", "INPUT.RPS", "RATERS.json")) {
    expect_identical(readBin(file.path(dir, "r", f), "raw", 1e6), readBin(file.path(case, f), "raw", 1e6),
                     info = f)
  }
  raters <- jsonlite::fromJSON(file.path(dir, "r", "RATERS.json"))
  expect_identical(raters$format, "rpse raters 2")
  expect_identical(raters$levels, c("1 or 2", "3 or 4", "5 or 6"))
  expect_identical(raters$missing, c("unsure", "", "NA", "."))
  expect_identical(fit$fit$g2, ref$fit$g2)
  expect_identical(fit$parameters$estimate, vapply(ref$parameters, function(p) p$value, 0))
  expect_identical(fit$design$levels, 3L)
  expect_identical(nobs(fit), 235)

  # The import's account of the table, as the command line prints it but
  # for the folder, reaches the object and its summary.
  strip <- function(x) gsub(paste0(dirname(table), "/"), "", sub("^rpse import: ", "", x), fixed = TRUE)
  expect_identical(gsub(paste0(fit$files$dir, "/"), "", fit$import_messages, fixed = TRUE)[-length(said)],
                   strip(said)[-length(said)])
  expect_match(fit$import_messages, "^5 rows left out for a missing rating", all = FALSE)
  expect_match(fit$import_messages, "missing ratings by value: .*unsure 2", all = FALSE)
  expect_match(fit$import_messages, "^recoded, value -> level .*1 -> 1 .*6 -> 3", all = FALSE)
  out <- capture.output(summary(fit))
  expect_identical(out[grep("^Import:$", out) + 1L], "  ratings.csv: 240 rows of ratings read, 235 cases in the table")
  expect_match(out, "^  recoded, value -> level", all = FALSE)
  expect_match(out, "^  3 raters \\(A, B, C\\); levels 1 = 1 or 2, 2 = 3 or 4, 3 = 5 or 6$", all = FALSE)
  expect_false(any(grepl("wrote DATA.RPS", out, fixed = TRUE)))

  # Rows the fit left out have no posterior; the others have their pattern's.
  expect_identical(which(is.na(fit$classification$p_distribution_2)), c(7L, 12L, 90L, 150L, 201L))
})

test_that("predict maps recoded and missing values of new rows as --classify does", {
  dir <- tempfile("predict-")
  dir.create(file.path(dir, "cli"), recursive = TRUE)
  table <- file.path(dir, "cli", "ratings.csv")
  six_point_table(table)
  fit <- rpse_fit(utils::read.csv(table), recode = c("1" = 1, "2" = 1, "3" = 2, "4" = 2, "5" = 3, "6" = 3),
                  missing = "unsure", jobs = 1)
  cli("import", table, "-C", file.path(dir, "cli", "case"), "--recode", "1=1,2=1,3=2,4=2,5=3,6=3",
      "--missing", "unsure,,NA,.")
  # A value on each side of a collapse, "unsure", an NA of R, "NA" as text,
  # a number written 5.0 and a column of factors.
  rows <- c("A,B,C", "1,6,3", "2,unsure,5", ",4,4", "5,5,5", "2,5,4", "NA,2,2", "3,5.0,4")
  new <- data.frame(A = c(1, 2, NA, 5, 2, NA, 3), B = factor(c("6", "unsure", "4", "5", "5", "2", "5.0")),
                    C = c("3", "5", "4", "5", "4", "2", "4"), id = letters[1:7])
  writeLines(rows, file.path(dir, "new.csv"))
  cli("--quiet", "-C", file.path(dir, "cli", "case"), "--classify", file.path(dir, "new.csv"),
      file.path(dir, "classified.csv"))
  ref <- utils::read.csv(file.path(dir, "classified.csv"), colClasses = "character", na.strings = "")
  p <- predict(fit, new)
  expect_identical(p$p_distribution_2, as.numeric(ref$p_distribution_2))
  expect_identical(p$likely_distribution, as.integer(ref$likely_distribution))
  expect_identical(p$expected_trait, as.numeric(ref$expected_trait))
  expect_identical(which(is.na(p$expected_trait)), c(2L, 3L, 6L))
  # 1 and 2 are one level, as 5 and 6 are: rows 1 and 5 are one pattern.
  expect_identical(p[1, ], p[5, ], ignore_attr = TRUE)
  # A value that the mapping does not hold stops predict with the row.
  bad <- new[1:2, ]
  bad$C[2] <- "7"
  expect_error(predict(fit, bad), "newdata.csv line 3: .*\"7\".*\n.*line N of newdata.csv is row N - 1 of newdata")
})
