library(testthat)
library(rpse)

test_check("rpse")
