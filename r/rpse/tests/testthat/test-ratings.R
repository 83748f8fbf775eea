# How a data frame becomes the table that the import reads: the values
# written, the levels given to --levels, and the errors for what cannot be
# a table of ratings.
prepare <- function(...) rpse:::prepare_ratings(...)

test_that("the values and levels of each kind of column", {
  f <- function(x, l = c("lo", "mid", "hi")) factor(x, levels = l)
  cases <- list(
    list(what = "numbers stay numbers, NA missing",
         ratings = data.frame(a = c(1, 2, NA), b = c(2L, 1L, 1L)), args = list(),
         table = list(a = c(1, 2, NA), b = c(2, 1, 1)), import = character()),
    list(what = "factors with the same levels give them, unused ones kept",
         ratings = data.frame(a = f(c("lo", "hi", NA)), b = f(c("hi", "lo", "lo"))), args = list(),
         table = list(a = c("lo", "hi", NA), b = c("hi", "lo", "lo")),
         import = c("--levels", "lo,mid,hi")),
    list(what = "text with levels; blanks around a value, the import's missing texts left to it",
         ratings = data.frame(a = c(" yes", "no", "NA"), b = c(".", "", "yes ")),
         args = list(levels = c("no", "yes")),
         table = list(a = c("yes", "no", "NA"), b = c(".", "", "yes")), import = c("--levels", "no,yes")),
    list(what = "numbers with levels are written as their text",
         ratings = data.frame(a = c(0.5, 1, 10), b = c(1, 1, 0.5)),
         args = list(levels = c(0.5, 1, 10)),
         table = list(a = c("0.5", "1", "10"), b = c("1", "1", "0.5")),
         import = c("--levels", "0.5,1,10")),
    list(what = "recode to level numbers, many to one: the values stay, the import maps them",
         ratings = data.frame(a = c(1, 2, 5), b = c(4, 3, 1)),
         args = list(recode = c("1" = 1, "2" = 1, "3" = 2, "4" = 3, "5" = 3)),
         table = list(a = c(1, 2, 5), b = c(4, 3, 1)), import = c("--recode", "1=1,2=1,3=2,4=3,5=3")),
    list(what = "recode of labels with missing values: labels in the order given, the import's missing ones added",
         ratings = data.frame(a = c("absent", "unsure", "certain"), b = c("possible", "absent", "99")),
         args = list(recode = c(absent = "no", possible = "no", certain = "yes"),
                     missing = c("unsure", "99")),
         table = list(a = c("absent", "unsure", "certain"), b = c("possible", "absent", "99")),
         import = c("--levels", "no,yes", "--recode", "absent=1,possible=1,certain=2",
                    "--missing", "unsure,99,,NA,.")),
    list(what = "recode of labels in the order of levels; numbers of missing as their text",
         ratings = data.frame(a = c(1.5, -9), b = c(2, 1)),
         args = list(recode = c("1" = "low", "1.5" = "high", "2" = "high"), levels = c("low", "high"),
                     missing = c(-9, 99.0)),
         table = list(a = c("1.5", "-9"), b = c("2", "1")),
         import = c("--levels", "low,high", "--recode", "1=1,1.5=2,2=2", "--missing", "-9,99,,NA,.")),
    list(what = "a comma, = and a backslash in a value are escaped for the import",
         ratings = data.frame(a = c("a,b", "x=y"), b = c("c\\d", "a,b")),
         args = list(recode = c("a,b" = 1, "x=y" = 2, "c\\d" = 2), missing = "n,a"),
         table = list(a = c("a,b", "x=y"), b = c("c\\d", "a,b")),
         import = c("--recode", "a\\,b=1,x\\=y=2,c\\\\d=2", "--missing", "n\\,a,,NA,.")),
    list(what = "a value of the import's missing list that recode maps is a rating",
         ratings = data.frame(a = c("NA", "x"), b = c("x", "")),
         args = list(recode = c("NA" = 1, x = 2), missing = "?"),
         table = list(a = c("NA", "x"), b = c("x", "")),
         import = c("--recode", "NA=1,x=2", "--missing", "?,,.")),
    list(what = "an NA among the missing values is passed over",
         ratings = data.frame(a = c(1, 2), b = c(2, 1)), args = list(missing = c(NA, 9)),
         table = list(a = c(1, 2), b = c(2, 1)), import = c("--missing", "9,,NA,.")),
    list(what = "columns chosen and ordered by name",
         ratings = data.frame(id = c("x", "y"), b = c(1, 2), a = c(2, 2)),
         args = list(columns = c("a", "b")),
         table = list(a = c(2, 2), b = c(1, 2)), import = character()),
    list(what = "a matrix of numbers",
         ratings = matrix(c(1, 2, 2, 1), 2, dimnames = list(NULL, c("r1", "r2"))), args = list(),
         table = list(r1 = c(1, 2), r2 = c(2, 1)), import = character())
  )
  for (case in cases) {
    got <- do.call(prepare, c(list(case$ratings), case$args))
    expect_identical(as.list(got$table), case$table, info = case$what)
    expect_identical(got$import, case$import, info = case$what)
  }
})

test_that("the table is written as the import reads it", {
  file <- tempfile(fileext = ".csv")
  table <- data.frame(`a "b"` = c(0.1 + 0.2, 0.3, NA, 1e6), c = c("x,y", "say \"no\"", NA, "z"),
                      check.names = FALSE, stringsAsFactors = FALSE)
  rpse:::write_ratings(table, file)
  expect_identical(readLines(file), c("\"a \"\"b\"\"\",\"c\"", "0.30000000000000004,\"x,y\"",
                                      "0.3,\"say \"\"no\"\"\"", ",", "1000000,\"z\""))
})

test_that("what cannot be a table of ratings is refused with the row, column and value", {
  cases <- list(
    list(ratings = "1,2", args = list(), error = "must be a data frame"),
    list(ratings = data.frame(a = 1:3), args = list(), error = "at least 2 raters"),
    list(ratings = data.frame(a = 1:2, b = 1:2)[0, ], args = list(), error = "has no rows"),
    list(ratings = stats::setNames(data.frame(1:2, 1:2), c("a", "a")), args = list(),
         error = "\"a\" is used twice"),
    list(ratings = data.frame(a = c("x", "y"), b = c("y", "x")), args = list(),
         error = "\"a\", \"b\" hold text"),
    list(ratings = data.frame(a = factor(c("x", "y")), b = factor(c("y", "z"))), args = list(),
         error = "give the labels of the levels"),
    list(ratings = data.frame(a = c(TRUE, FALSE), b = c(1, 2)), args = list(), error = "holds TRUE/FALSE"),
    list(ratings = data.frame(a = c(1, Inf), b = c(1, 2)), args = list(), error = "row 2, column \"a\": Inf"),
    list(ratings = data.frame(a = c("x", "maybe"), b = c("x", "y")), args = list(levels = c("x", "y")),
         error = "row 2, column \"a\": \"maybe\" is not one of the levels \\(x, y\\)"),
    list(ratings = data.frame(a = c("x", "maybe", "unsure"), b = c("x", "y", "y")),
         args = list(levels = c("x", "y"), missing = "unsure"),
         error = "row 2, column \"a\": \"maybe\" is not one of the levels"),
    list(ratings = data.frame(a = c("x", "y"), b = c("x", "y")),
         args = list(recode = c(x = "no", y = "maybe"), levels = c("no", "yes")),
         error = "recode maps to \"maybe\", which is not one of the levels \\(no, yes\\)"),
    list(ratings = data.frame(a = c("x", "y"), b = c("x", "y")),
         args = list(recode = c(x = "no", y = "yes"), levels = c("no", "maybe", "yes")),
         error = "recode maps no value to the level \"maybe\" of levels"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(recode = c(1, 2)),
         error = "recode must be a named vector"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(recode = c("1" = 1, 2)),
         error = "recode element 2 has no name"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(missing = list("x")),
         error = "missing must be a vector"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(recode = c("1" = 1, "1" = 2)),
         error = "maps the value \"1\" twice"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(recode = c("1" = 0, "2" = 1)),
         error = "whole numbers from 1"),
    list(ratings = data.frame(a = c("a,b", "c"), b = c("c", "c")), args = list(levels = c("a,b", "c")),
         error = "cannot be a label"),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(columns = c("a", "z")),
         error = "no column named \"z\""),
    list(ratings = data.frame(a = 1:2, b = 1:2), args = list(columns = 3), error = "positions from 1 to 2")
  )
  for (case in cases) {
    expect_error(do.call(prepare, c(list(case$ratings), case$args)), case$error)
  }
})

test_that("the arguments of a fit are checked before the program runs", {
  d <- data.frame(a = c(1, 2), b = c(2, 1))
  p <- rpse_under_test()
  expect_error(rpse_fit(d, starts = 0, program = p), "starts must be one whole number from 1")
  expect_error(rpse_fit(d, seed = 1.5, program = p), "seed must be one whole number from 0")
  expect_error(rpse_fit(d, jobs = "2", program = p), "jobs must be")
  expect_error(rpse_fit(d, details = NA, program = p), "details must be TRUE or FALSE")
  expect_error(rpse_fit(d, plot = "figure.jpg", program = p), "plot must be TRUE, FALSE or")
  expect_error(rpse_fit(d, dir = tempfile(), plot = TRUE, program = p, levels = "x"),
               "at least 2 levels")
})
