test_that("a fit from R has the numbers of the command line on the same table", {
  program <- rpse_under_test()
  fit <- rpse_fit(pathologists(), jobs = 1)

  dir <- tempfile("cli-")
  dir.create(dir)
  table <- system.file("extdata", "pathologists.csv", package = "rpse")
  cli("import", table, "-C", file.path(dir, "case"))
  cli("--quiet", "-C", file.path(dir, "case"), "--json", file.path(dir, "r.json"),
      "--classify", table, file.path(dir, "classified.csv"))
  ref <- jsonlite::fromJSON(file.path(dir, "r.json"), simplifyVector = FALSE)

  expect_identical(fit$fit$g2, ref$fit$g2)
  expect_equal(round(fit$fit$g2, 2), 20.68)
  expect_identical(fit$parameters$estimate, vapply(ref$parameters, function(p) p$value, 0))
  se <- vapply(ref$parameters, function(p) if (is.null(p$standard_error)) NA_real_ else p$standard_error, 0)
  expect_identical(fit$parameters$se, se)
  expect_identical(fit$parameters$rater[5:11], paste0("P", 1:7))
  expect_identical(unname(coef(fit)), fit$parameters$estimate)
  expect_identical(names(coef(fit))[c(1, 5, 12)], c("HDIFF", "SLOPE(1)", "THRESH(1,2)"))

  # The information criteria of R's generics are the program's.
  ll <- logLik(fit)
  expect_identical(as.numeric(ll), ref$fit$log_likelihood)
  expect_identical(attr(ll, "df"), 17L)
  expect_identical(nobs(fit), 118)
  expect_equal(AIC(fit), ref$fit$aic, tolerance = 1e-12)
  expect_equal(BIC(fit), ref$fit$bic, tolerance = 1e-12)

  # The covariance of the estimated parameters gives their standard errors.
  v <- vcov(fit)
  free <- !is.na(fit$parameters$se)
  expect_identical(rownames(v), fit$parameters$name[free])
  expect_equal(sqrt(diag(v)), stats::setNames(fit$parameters$se[free], fit$parameters$name[free]),
               tolerance = 1e-12)
  expect_true(isSymmetric(v))

  # The cells with their residuals, and the warnings of the run.
  expect_identical(nrow(fit$cells), 128L)
  expect_equal(sum(fit$cells$observed), 118)
  expect_equal(fit$cells$standardized_residual,
               (fit$cells$observed - fit$cells$expected) / sqrt(fit$cells$expected), tolerance = 1e-12)
  expect_identical(fit$warnings, unlist(ref$warnings))
  expect_match(fit$warnings, "ends on its lower bound 0.5", all = FALSE)

  # Each case's classification is the command line's --classify.
  classified <- utils::read.csv(file.path(dir, "classified.csv"), colClasses = "character")
  expect_identical(fit$classification$p_distribution_2, as.numeric(classified$p_distribution_2))
  expect_identical(fit$classification$likely_distribution,
                   as.integer(classified$likely_distribution))
  expect_identical(fit$classification$expected_trait, as.numeric(classified$expected_trait))

  out <- capture.output(print(fit))
  expect_match(out, "G2 = 20.6778 on 110 df", fixed = TRUE, all = FALSE)
  out <- capture.output(summary(fit))
  expect_match(out, "Coefficients:", fixed = TRUE, all = FALSE)
  expect_match(out, "^SLOPE\\(7\\) +10.0000 +P7 +on upper bound$", all = FALSE)
  expect_match(out, "^HDIFF +1.2741 +0.3677", all = FALSE)
})

test_that("predict gives the posterior of --classify for new rows", {
  d <- pathologists()
  fit <- rpse_fit(d, jobs = 1, compare_latent_class = TRUE)
  expect_identical(predict(fit), fit$classification)
  expect_true(fit$latent_class$fitted)
  expect_match(capture.output(summary(fit)), "latent class model: log-likelihood", all = FALSE)
  # Rows in another order, a pattern twice, a row with a missing rating and
  # extra columns: each row gets its pattern's posterior.
  new <- d[c(118, 1, 60, 60, 2), ]
  new$P4[3] <- NA
  new$case <- c("a", "b", "c", "d", "e")
  p <- predict(fit, new)
  expect_identical(rownames(p), rownames(new))
  expect_identical(p[-3, ], fit$classification[c(118, 1, 60, 2), ], ignore_attr = TRUE)
  expect_true(all(is.na(p[3, ])))
  expect_error(predict(fit, d[, 1:6]), "no column for the rater \"P7\"")
})

test_that("factors, the search from several starts, the bootstrap and the figure", {
  d <- winnipeg()
  dir <- file.path(tempfile("a folder with 'quotes' and \"blanks\" "), "case $HOME")
  fit <- rpse_fit(d, starts = 2, bootstrap = 5, jobs = 1, compare_one_class = TRUE,
                  compare_latent_class = TRUE, details = TRUE, plot = TRUE, dir = dir)
  expect_identical(fit$files$dir, normalizePath(dir))
  expect_true(file.exists(file.path(dir, "DETAILS.RPS")))
  expect_identical(fit$raters, list(names = c("first", "second"),
                                    levels = c("certain", "probable", "possible", "doubtful")))
  expect_identical(fit$design$cases, 149)
  expect_identical(fit$fit$df, 4L)

  m <- fit$multistart
  expect_identical(nrow(m$starts), 2L)
  expect_true(min(m$optima$g2) <= fit$fit$g2 + 1e-9)
  b <- fit$bootstrap
  expect_identical(b$replicates, 5L)
  free <- !fit$parameters$held
  expect_true(all(is.finite(fit$parameters$bootstrap_se[free])))
  expect_true(all(is.na(fit$parameters$bootstrap_se[!free])))
  expect_true(isTRUE(fit$comparison$fitted))
  # Two raters do not identify the latent class model: the object says why.
  expect_false(fit$latent_class$fitted)
  expect_match(fit$latent_class$problem, "not identified")
  out <- capture.output(summary(fit))
  expect_match(out, "against one class", fixed = TRUE, all = FALSE)
  expect_match(out, "Boot. SE", fixed = TRUE, all = FALSE)

  # The posterior of every pattern, from a repeat of the same search.
  new <- data.frame(second = c("doubtful", "certain", NA), first = c("certain", "certain", "possible"))
  p <- predict(fit, new)
  cell <- function(a, b) which(fit$cells$first == a & fit$cells$second == b)
  expect_identical(p$p_distribution_2[1:2], fit$cells$p_distribution_2[c(cell(1, 4), cell(1, 1))])
  expect_true(is.na(p$p_distribution_2[3]))
  expect_error(predict(fit, data.frame(first = "sure", second = "certain")),
               "newdata row 1, column \"first\": \"sure\" is not one of the levels")

  # The figure is drawn on the current device.
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file)
  expect_identical(plot(fit), file.path(normalizePath(dir), "figure.png"))
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
  expect_error(plot(rpse_fit(d, jobs = 1)), "fit with plot = TRUE")

  # A folder that holds a fit is not overwritten unless asked.
  expect_error(rpse_fit(d, dir = dir), "holds ratings.csv, results.json, classified.csv")
  again <- rpse_fit(d, dir = dir, force = TRUE, jobs = 1)
  expect_identical(again$design$cases, 149)
})
