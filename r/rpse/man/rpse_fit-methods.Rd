\name{rpse_fit-methods}
\alias{rpse_fit-methods}
\alias{print.rpse_fit}
\alias{summary.rpse_fit}
\alias{print.summary.rpse_fit}
\alias{coef.rpse_fit}
\alias{vcov.rpse_fit}
\alias{logLik.rpse_fit}
\alias{nobs.rpse_fit}
\alias{predict.rpse_fit}
\alias{plot.rpse_fit}
\title{Methods for fits of rpse}
\description{
\code{print} shows the design, the fit and the estimates; \code{summary} adds
what the import said of the table (rows left out and why, values recoded),
the comparisons, the latent distributions, a table of the estimates with
their standard errors (and bootstrap intervals) and the warnings.
\code{coef} gives every parameter's estimate, held ones included, named as
the program names them (\code{HDIFF}, \code{SLOPE(2)}, \dots); \code{vcov} the
covariance matrix of the estimated parameters (free and not on a bound) from
the observed information. \code{logLik} has the attributes \code{df} (the
estimated parameters) and \code{nobs} (the cases), so that \code{AIC} and
\code{BIC} equal the program's. \code{predict} gives the posterior of each
row of \code{newdata}: it repeats the fit from the same case with the same
search in a temporary folder with \code{rpse --classify}, so its columns are
those of \code{--classify}; without \code{newdata} the classification of the
fitted rows. \code{plot} shows the figure of a fit made with \code{plot = TRUE}
(a PNG is drawn with the package png when it is installed; otherwise the
file is opened in a viewer, or its path given).
}
\usage{
\method{print}{rpse_fit}(x, ...)
\method{summary}{rpse_fit}(object, ...)
\method{print}{summary.rpse_fit}(x, ...)
\method{coef}{rpse_fit}(object, ...)
\method{vcov}{rpse_fit}(object, ...)
\method{logLik}{rpse_fit}(object, ...)
\method{nobs}{rpse_fit}(object, ...)
\method{predict}{rpse_fit}(object, newdata, ...)
\method{plot}{rpse_fit}(x, ...)
}
\arguments{
  \item{x, object}{a fit of \code{\link{rpse_fit}} (or its summary).}
  \item{newdata}{a data frame with a column for every rater of the fit.}
  \item{...}{not used.}
}
\value{
\code{predict}: a data frame with \code{p_distribution_2} (the posterior
probability of distribution 2), \code{likely_distribution} (2 when that
exceeds 1/2, else 1) and \code{expected_trait} (the posterior mean of the
trait), one row per row of \code{newdata}, \code{NA} for a row with a missing
rating. \code{plot}: the figure's path, invisibly.
}
