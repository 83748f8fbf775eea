\name{rpse_program}
\alias{rpse_program}
\title{The rpse program that the package runs}
\description{
Finds the \code{rpse} program: the path given as \code{program}, else the
option \code{rpse.program}, else the environment variable \env{RPSE}, else
\code{rpse} on the \env{PATH}. The first of these that is set is used; it must
name a file that can be run, or an error says which setting names what.
}
\usage{
rpse_program(program = NULL)
}
\arguments{
  \item{program}{the path of the program, or \code{NULL} to look for it.}
}
\value{The normalized path of the program.}
\examples{
p <- try(rpse_program(), silent = TRUE)
}
