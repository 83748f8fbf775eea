\name{rpse-package}
\alias{rpse-package}
\docType{package}
\title{Latent trait mixture models of rating data, fitted by rpse}
\description{
\code{\link{rpse_fit}} fits the two-class latent trait model to a data frame
of ratings by running the \code{rpse} program, and returns its results with
the methods of \code{\link{rpse_fit-methods}}. The program is found as
\code{\link{rpse_program}} says.
}
