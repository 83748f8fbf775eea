\name{rpse_fit}
\alias{rpse_fit}
\alias{rpse_fit-class}
\title{Fit the two-class latent trait model to a data frame of ratings}
\description{
Writes the ratings as a CSV table, imports it with \code{rpse import} and fits
the model with the \code{rpse} program (\code{--json}, \code{--csv} and
\code{--classify} on the same table, and the options given), then reads the
results back.
}
\usage{
rpse_fit(ratings, columns = NULL, levels = NULL, recode = NULL, missing = NULL,
         starts = NULL, bootstrap = NULL, seed = NULL, jobs = NULL,
         max_evaluations = NULL, details = FALSE, compare_one_class = FALSE,
         compare_latent_class = FALSE, plot = FALSE, panel = FALSE,
         dir = NULL, force = FALSE, program = NULL)
}
\arguments{
  \item{ratings}{a data frame (or matrix) with one row per case and one named
    column per rater: numbers, factors or text. \code{NA}, an empty text,
    \code{"NA"} and \code{"."} are missing ratings; a row with one is left out
    of the fit by the import (its classification is \code{NA}).}
  \item{columns}{the rating columns, by name or position, in the order the
    raters should have; by default every column.}
  \item{levels}{the labels of the levels, lowest first. Needed for text;
    factors that all have the same levels use them; numbers are the levels
    \code{1, 2, \dots} in ascending order of their distinct values.}
  \item{recode}{a named vector that maps the values of the ratings (its names)
    to levels: the numbers \code{1, 2, \dots} of the model's levels, every one
    from 1 to the highest with a value, or labels (in their order unless
    \code{levels} gives it); many values may map to one level. Handed to the
    import as \code{--recode}; a value neither mapped nor missing stops the
    import.}
  \item{missing}{values that stand for a missing rating, besides \code{NA},
    an empty text, \code{"NA"} and \code{"."}; handed to the import as
    \code{--missing} (a number stands for every text of that number).}
  \item{starts}{\code{--starts N}: the multi-start search.}
  \item{bootstrap}{\code{--bootstrap B}: parametric bootstrap replicates.}
  \item{seed}{\code{--seed S} of the starts and the bootstrap.}
  \item{jobs}{\code{--jobs J}: threads (by default the program uses every core).}
  \item{max_evaluations}{\code{--max-evaluations N} of every search.}
  \item{details}{\code{--details}: also write \file{DETAILS.RPS} in the folder.}
  \item{compare_one_class}{\code{--compare-one-class}.}
  \item{compare_latent_class}{\code{--compare-latent-class}.}
  \item{plot}{\code{TRUE} for the figure \file{figure.png} in the folder, or
    the name of a \file{.png}, \file{.svg} or \file{.pdf} file (relative to
    the folder); shown by \code{plot()}.}
  \item{panel}{\code{--panel} of the import: exchangeable dichotomous raters.}
  \item{dir}{the folder of the case and the results; by default a new
    temporary folder. A folder holding an earlier fit is refused unless
    \code{force = TRUE}.}
  \item{force}{replace the files of an earlier fit in \code{dir}.}
  \item{program}{the path of \code{rpse}; see \code{\link{rpse_program}}.}
}
\details{
The program is run with an argument vector (each argument quoted for the
shell), so paths and labels with blanks or quotes are passed as they are. A
label may not hold a comma (the import's \code{--levels} separates labels by
commas); map such values with \code{recode}. The table is written with the
values as they are (factors as their labels, numbers in the shortest text that
reads back the same); \code{recode} and \code{missing} are handed to the
import, which records them in \file{RATERS.json}, so that \code{predict}
(through \code{--classify}) maps new rows exactly as the import mapped the
rows of the fit.
}
\value{
An object of class \code{"rpse_fit"}, a list with
  \item{parameters}{a data frame, one row per parameter: \code{number},
    \code{name}, \code{meaning}, \code{rater}, \code{estimate}, \code{se}
    (from the observed information; \code{NA} when held or on a bound),
    \code{lower}, \code{upper}, \code{held}, \code{on_bound}; with a bootstrap
    also \code{bootstrap_se}, \code{percentile_lower}, \code{percentile_upper},
    \code{bc_lower}, \code{bc_upper}.}
  \item{fit}{the fit statistics (G2, X2, df, log-likelihood, AIC, BIC, \dots).}
  \item{search, design, raters, latent}{the search, the design, the raters'
    names and levels, the latent distributions.}
  \item{multistart}{with \code{starts}: the continued searches (data frame
    \code{starts}) and the distinct optima (\code{optima}); else \code{NULL}.}
  \item{bootstrap}{with \code{bootstrap}: the replicates, the spread of every
    parameter and derived quantity and the fit test; else \code{NULL}.}
  \item{one_class, comparison, latent_class}{the comparisons when asked.}
  \item{classification}{one row per row of \code{ratings}: \code{p_distribution_2},
    \code{likely_distribution}, \code{expected_trait}.}
  \item{cells}{the table's cells with observed and expected frequencies and
    standardized residuals.}
  \item{warnings}{the warnings of the fit (character).}
  \item{import_messages}{what the import said of the table (the rows read and
    left out for each reason, the values collapsed onto each level, the raters
    and levels); \code{summary} shows it.}
  \item{json}{the program's JSON results as a list.}
  \item{files}{the folder and the files of the fit.}
}
\seealso{\code{\link{rpse_fit-methods}}}
\examples{
if (nzchar(Sys.getenv("RPSE"))) {
  ratings <- read.csv(system.file("extdata", "pathologists.csv", package = "rpse"))
  fit <- rpse_fit(ratings, jobs = 1)
  summary(fit)
  head(predict(fit))
}
}
