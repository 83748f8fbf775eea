# Finding the rpse program and running it.

# The rpse program that the package runs: the argument, the option
# rpse.program, the environment variable RPSE, then the PATH, in this order.
rpse_program <- function(program = NULL) {
  sources <- list(
    list(value = program, where = "the argument program"),
    list(value = getOption("rpse.program"), where = "the option rpse.program"),
    list(value = Sys.getenv("RPSE", unset = ""), where = "the environment variable RPSE"),
    list(value = unname(Sys.which("rpse")), where = "the PATH")
  )
  for (s in sources) {
    v <- s$value
    if (is.null(v)) next
    if (!is.character(v) || length(v) != 1L || is.na(v)) {
      stop(s$where, " must be one path to the rpse program", call. = FALSE)
    }
    if (!nzchar(v)) next
    path <- path.expand(v)
    if (!file.exists(path) || dir.exists(path)) {
      stop(s$where, " names \"", v, "\", which is not a file; ",
           "give the path of the built program (build/rpse)", call. = FALSE)
    }
    if (file.access(path, 1L) != 0L) {
      stop(s$where, " names \"", v, "\", which cannot be run (not executable)",
           call. = FALSE)
    }
    return(normalizePath(path))
  }
  stop("the rpse program was not found: give its path as program = \"...\", ",
       "set options(rpse.program = \"...\") or the environment variable RPSE, ",
       "or put rpse on the PATH (build it first; see docs/r.md)", call. = FALSE)
}

# Runs the program with an argument vector. system2 hands its arguments to
# the shell, so each one is quoted: paths and values with blanks, quotes or
# shell characters reach the program as they are.
run_program <- function(program, args) {
  out <- tempfile("rpse-stdout-")
  err <- tempfile("rpse-stderr-")
  on.exit(unlink(c(out, err)), add = TRUE)
  status <- suppressWarnings(
    system2(program, shQuote(args, type = "sh"), stdout = out, stderr = err)
  )
  list(status = as.integer(status), stdout = read_lines(out), stderr = read_lines(err))
}

# The program ends its lines with CR LF.
read_lines <- function(file) {
  if (!file.exists(file)) return(character())
  lines <- readLines(file, warn = FALSE, encoding = "UTF-8")
  sub("\r$", "", lines)
}

# The error lines of a run that stopped: its <<ERROR>> lines on standard
# output and what it wrote on standard error.
program_error <- function(what, result, note = NULL) {
  lines <- c(grep("<<ERROR>>", result$stdout, value = TRUE, fixed = TRUE), result$stderr)
  # An error line may stand on both outputs; it is shown once.
  lines <- unique(trimws(lines[nzchar(trimws(lines))]))
  if (length(lines) == 0L) lines <- result$stdout
  stop(what, " stopped with status ", result$status, ":\n",
       paste(c(lines, note), collapse = "\n"), call. = FALSE)
}
