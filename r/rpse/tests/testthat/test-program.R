test_that("the program is found by argument, option, RPSE and PATH, in this order", {
  program <- rpse_under_test()
  old <- list(RPSE = Sys.getenv("RPSE"), PATH = Sys.getenv("PATH"))
  old_option <- options(rpse.program = NULL)
  on.exit({
    do.call(Sys.setenv, old)
    options(old_option)
  })
  elsewhere <- tempfile("bin-")
  dir.create(elsewhere)
  file.copy(program, file.path(elsewhere, "rpse"))
  Sys.chmod(file.path(elsewhere, "rpse"), "755")

  Sys.setenv(RPSE = "", PATH = "/nonexistent")
  expect_error(rpse_program(), "the rpse program was not found: give its path as program =")
  expect_error(rpse_fit(data.frame(a = 1:2, b = 1:2)), "the rpse program was not found")
  Sys.setenv(PATH = elsewhere)
  expect_identical(rpse_program(), normalizePath(file.path(elsewhere, "rpse")))
  Sys.setenv(RPSE = program)
  expect_identical(rpse_program(), normalizePath(program))
  options(rpse.program = file.path(elsewhere, "rpse"))
  expect_identical(rpse_program(), normalizePath(file.path(elsewhere, "rpse")))
  expect_identical(rpse_program(program), normalizePath(program))

  expect_error(rpse_program(tempfile()), "the argument program names .* which is not a file")
  text <- tempfile()
  writeLines("not a program", text)
  Sys.chmod(text, "644")
  options(rpse.program = text)
  expect_error(rpse_program(), "the option rpse.program names .* cannot be run")
})

test_that("what the import refuses stops the fit with the import's error", {
  p <- rpse_under_test()
  # A rater named like a column of the results, and more levels than the
  # model holds.
  expect_error(rpse_fit(data.frame(cell = c(1, 2), b = c(2, 1)), program = p),
               "rpse import stopped with status 1:\n.*column 1 is named \"cell\"")
  six <- data.frame(a = 1:6, b = c(2:6, 1))
  expect_error(rpse_fit(six, program = p), "rpse import stopped with status 1")
  err <- tryCatch(rpse_fit(six, levels = 1:6, program = p), error = conditionMessage)
  expect_identical(err, paste0("rpse import stopped with status 1:\n",
                               "<<ERROR>>  --levels gives 6 labels; the program holds 2 to 5 levels; run stopped."))
  # A fit the program stops: an evaluation limit too small to be a search
  # still gives a fit (status 2, with its warning).
  expect_warning(fit <- rpse_fit(pathologists(), max_evaluations = 50, jobs = 1, program = p),
                 "stopped at its evaluation limit before it converged")
  expect_false(fit$search$converged)
  expect_match(fit$warnings, "evaluation limit of 50", all = FALSE)
  expect_match(capture.output(fit), "stopped at its limit after 50 evaluations", all = FALSE)
})

test_that("a figure that R does not draw is named", {
  fit <- rpse_fit(pathologists(), jobs = 1, plot = "model.svg", program = rpse_under_test())
  expect_true(file.exists(file.path(fit$files$dir, "model.svg")))
  expect_message(shown <- plot(fit), "the figure is .*model.svg")
  expect_identical(shown, file.path(fit$files$dir, "model.svg"))
})
