# rpse_fit: the import and the fit of a data frame of ratings, run by the
# program, and the results read back into data frames and lists.

# The files of a fit in its folder, besides the case that the import writes.
fit_files <- c(table = "ratings.csv", json = "results.json", csv = "rpse",
               classified = "classified.csv")
case_files <- c("DATA.RPS", "INPUT.RPS", "RATERS.json", "START.RPS")

rpse_fit <- function(ratings, columns = NULL, levels = NULL, recode = NULL, missing = NULL,
                     starts = NULL, bootstrap = NULL, seed = NULL, jobs = NULL,
                     max_evaluations = NULL, details = FALSE, compare_one_class = FALSE,
                     compare_latent_class = FALSE, plot = FALSE, panel = FALSE,
                     dir = NULL, force = FALSE, program = NULL) {
  call <- match.call()
  program <- rpse_program(program)
  search <- list(starts = whole_number(starts, "starts", 1),
                 seed = whole_number(seed, "seed", 0),
                 jobs = whole_number(jobs, "jobs", 1),
                 max_evaluations = whole_number(max_evaluations, "max_evaluations", 1))
  bootstrap <- whole_number(bootstrap, "bootstrap", 1)
  for (flag in c("details", "compare_one_class", "compare_latent_class", "panel", "force")) {
    v <- get(flag)
    if (!is.logical(v) || length(v) != 1L || is.na(v)) {
      stop(flag, " must be TRUE or FALSE", call. = FALSE)
    }
  }
  prepared <- prepare_ratings(ratings, columns, levels, recode, missing)
  dir <- fit_folder(dir, force)
  plot_file <- plot_path(plot, dir)

  table <- file.path(dir, fit_files[["table"]])
  write_ratings(prepared$table, table)
  import <- c("import", table, "-C", dir)
  import <- c(import, prepared$import)
  if (panel) import <- c(import, "--panel")
  if (force) import <- c(import, "--force")
  imported <- run_program(program, import)
  if (imported$status != 0L) {
    program_error("rpse import", imported, line_note(imported, fit_files[["table"]], "ratings"))
  }
  case <- read_case(dir)

  files <- list(dir = dir, table = table, json = file.path(dir, fit_files[["json"]]),
                csv = file.path(dir, fit_files[["csv"]]),
                classified = file.path(dir, fit_files[["classified"]]), plot = plot_file)
  args <- c("--quiet", "-C", dir, "--json", files$json, "--csv", files$csv,
            "--classify", table, files$classified, search_args(search))
  if (!is.null(bootstrap)) args <- c(args, "--bootstrap", bootstrap)
  if (details) args <- c(args, "--details")
  if (compare_one_class) args <- c(args, "--compare-one-class")
  if (compare_latent_class) args <- c(args, "--compare-latent-class")
  if (!is.null(plot_file)) args <- c(args, "--plot", plot_file)
  run <- run_program(program, args)
  if (!(run$status %in% c(0L, 2L)) || !file.exists(files$json)) program_error("rpse", run)

  json <- jsonlite::fromJSON(files$json, simplifyVector = FALSE)
  classification <- read_classified(files$classified, prepared, "the fit's table")
  object <- list(
    parameters = parameter_table(json, files$csv),
    fit = json$fit,
    search = json$search,
    design = json$design,
    raters = if (is.null(json$raters)) NULL else lapply(json$raters, function(x) as.character(unlist(x))),
    latent = json$latent,
    multistart = multistart_results(json$multistart),
    bootstrap = bootstrap_results(json$bootstrap),
    one_class = json$one_class,
    comparison = json$details$one_class,
    latent_class = json$latent_class,
    classification = classification,
    cells = read_program_csv(paste0(files$csv, "-patterns.csv")),
    warnings = as.character(unlist(json$warnings)),
    import_messages = sub("^rpse import: ", "", imported$stderr),
    json = json,
    files = files,
    program = program,
    settings = list(raters = prepared$raters, levels = prepared$levels, recode = recode,
                    missing = missing, search = search),
    case = case,
    call = call
  )
  class(object) <- "rpse_fit"
  # The other warnings of the program describe a fit that is an optimum;
  # print and summary show them. A search that did not converge is no fit to
  # read without being told.
  if (!isTRUE(object$search$converged)) {
    warning("the search stopped at its evaluation limit before it converged: the estimates ",
            "are not an optimum (see $warnings)", call. = FALSE)
  }
  object
}

# The program names a line of the table it read; the table has a header
# line and then one line per row (a value that holds a line break aside).
line_note <- function(result, table, what) {
  if (!any(grepl(paste0(table, " line "), c(result$stdout, result$stderr), fixed = TRUE))) {
    return(NULL)
  }
  paste0("(line N of ", table, " is row N - 1 of ", what, ")")
}

whole_number <- function(x, name, lowest) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x) || x < lowest ||
      x > 2147483647) {
    stop(name, " must be one whole number from ", lowest, call. = FALSE)
  }
  format(x, scientific = FALSE, trim = TRUE)
}

search_args <- function(search) {
  args <- character()
  if (!is.null(search$starts)) args <- c(args, "--starts", search$starts)
  if (!is.null(search$seed)) args <- c(args, "--seed", search$seed)
  if (!is.null(search$jobs)) args <- c(args, "--jobs", search$jobs)
  if (!is.null(search$max_evaluations)) {
    args <- c(args, "--max-evaluations", search$max_evaluations)
  }
  args
}

# The folder of the fit: a new temporary one, or the one named, which may not
# hold the files of an earlier fit unless force = TRUE.
fit_folder <- function(dir, force) {
  if (is.null(dir)) {
    dir <- tempfile("rpse-fit-")
    dir.create(dir)
    return(normalizePath(dir))
  }
  if (!is.character(dir) || length(dir) != 1L || is.na(dir) || !nzchar(dir)) {
    stop("dir must be the path of one folder", call. = FALSE)
  }
  if (file.exists(dir) && !dir.exists(dir)) {
    stop("dir names \"", dir, "\", which is a file, not a folder", call. = FALSE)
  }
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE)) {
    stop("the folder \"", dir, "\" cannot be made", call. = FALSE)
  }
  dir <- normalizePath(dir)
  held <- c(fit_files[["table"]], fit_files[["json"]], fit_files[["classified"]],
            case_files[1:3])
  held <- held[file.exists(file.path(dir, held)) & file.size(file.path(dir, held)) > 0]
  if (length(held) > 0L && !force) {
    stop("the folder \"", dir, "\" holds ", paste(held, collapse = ", "),
         " of an earlier fit; name another folder, or give force = TRUE to replace them",
         call. = FALSE)
  }
  dir
}

plot_path <- function(plot, dir) {
  if (isFALSE(plot)) return(NULL)
  if (isTRUE(plot)) return(file.path(dir, "figure.png"))
  if (!is.character(plot) || length(plot) != 1L || is.na(plot) ||
      !grepl("\\.(png|svg|pdf)$", plot, ignore.case = TRUE)) {
    stop("plot must be TRUE, FALSE or the name of a .png, .svg or .pdf file", call. = FALSE)
  }
  if (!grepl("^(/|~)", plot)) plot <- file.path(dir, plot)
  path.expand(plot)
}

# The case as the import wrote it (and a START.RPS that was there before the
# fit), kept in the object so that predict can repeat the fit anywhere.
read_case <- function(dir) {
  files <- file.path(dir, case_files)
  present <- file.exists(files)
  case <- lapply(files[present], function(f) readBin(f, "raw", file.size(f)))
  names(case) <- case_files[present]
  case
}

write_case <- function(case, dir) {
  for (f in names(case)) writeBin(case[[f]], file.path(dir, f))
}

# A CSV file the program wrote: names as they are, text as text.
read_program_csv <- function(file) {
  if (!file.exists(file)) return(NULL)
  utils::read.csv(file, check.names = FALSE, stringsAsFactors = FALSE, encoding = "UTF-8",
                  na.strings = "")
}

# The posterior columns that --classify added to the table, one row per row of
# the data frame (a row the import left out has NA).
read_classified <- function(file, prepared, what) {
  out <- utils::read.csv(file, check.names = FALSE, stringsAsFactors = FALSE,
                         encoding = "UTF-8", na.strings = "", colClasses = "character")
  if (nrow(out) != nrow(prepared$table)) {
    stop("--classify wrote ", nrow(out), " rows for the ", nrow(prepared$table),
         " rows of ", what, call. = FALSE)
  }
  k <- ncol(out)
  data.frame(p_distribution_2 = as.numeric(out[[k - 2L]]),
             likely_distribution = as.integer(out[[k - 1L]]),
             expected_trait = as.numeric(out[[k]]),
             row.names = prepared$row_names)
}

null_na <- function(x, na = NA_real_) if (is.null(x)) na else x

parameter_table <- function(json, prefix) {
  p <- json$parameters
  out <- data.frame(
    number = vapply(p, function(e) as.integer(e$number), integer(1)),
    name = vapply(p, function(e) e$name, character(1)),
    meaning = vapply(p, function(e) e$meaning, character(1)),
    rater = vapply(p, function(e) null_na(e$rater, NA_character_), character(1)),
    estimate = vapply(p, function(e) as.numeric(e$value), numeric(1)),
    se = vapply(p, function(e) as.numeric(null_na(e$standard_error)), numeric(1)),
    lower = vapply(p, function(e) as.numeric(null_na(e$lower)), numeric(1)),
    upper = vapply(p, function(e) as.numeric(null_na(e$upper)), numeric(1)),
    held = vapply(p, function(e) isTRUE(e$held), logical(1)),
    on_bound = vapply(p, function(e) null_na(e$on_bound, NA_character_), character(1)),
    stringsAsFactors = FALSE
  )
  b <- json$bootstrap
  if (!is.null(b) && length(b$parameters) > 0L) {
    pos <- vapply(b$parameters, function(e) as.integer(e$position), integer(1))
    field <- function(name) {
      v <- rep(NA_real_, nrow(out))
      v[pos] <- vapply(b$parameters, function(e) as.numeric(null_na(e[[name]])), numeric(1))
      v
    }
    out$bootstrap_se <- field("se")
    out$percentile_lower <- field("lower")
    out$percentile_upper <- field("upper")
    out$bc_lower <- field("bc_lower")
    out$bc_upper <- field("bc_upper")
  }
  out
}

# A list of JSON objects of numbers, texts and nulls as a data frame of the
# fields that are one value each.
records <- function(entries, fields) {
  cols <- lapply(fields, function(f) {
    v <- lapply(entries, function(e) e[[f]])
    if (all(vapply(v, function(x) is.null(x) || is.character(x), logical(1))) &&
        any(vapply(v, is.character, logical(1)))) {
      vapply(v, function(x) null_na(x, NA_character_), character(1))
    } else if (all(vapply(v, function(x) is.null(x) || is.logical(x), logical(1)))) {
      vapply(v, function(x) null_na(x, NA), logical(1))
    } else {
      vapply(v, function(x) as.numeric(null_na(x)), numeric(1))
    }
  })
  names(cols) <- fields
  as.data.frame(cols, stringsAsFactors = FALSE)
}

multistart_results <- function(m) {
  if (is.null(m)) return(NULL)
  starts <- records(m$starts, c("number", "from", "failed", "converged", "g2", "evaluations"))
  optima <- data.frame(
    g2 = vapply(m$optima, function(o) as.numeric(o$g2), numeric(1)),
    searches = vapply(m$optima, function(o) as.integer(o$starts), integer(1)),
    search = vapply(m$optima, function(o) as.integer(o$search), integer(1))
  )
  optima$estimates <- lapply(m$optima, function(o) as.numeric(unlist(o$estimates)))
  list(seed = m$seed, converged = m$converged, stopped = m$stopped, failed = m$failed,
       best = m$best, starts = starts, optima = optima)
}

bootstrap_results <- function(b) {
  if (is.null(b)) return(NULL)
  fields <- c("name", "estimate", "mean", "se", "lower", "upper", "bc_lower", "bc_upper")
  list(replicates = b$replicates, converged = b$converged, not_converged = b$not_converged,
       failed = b$failed, seed = b$seed,
       parameters = records(b$parameters, c("position", fields)),
       derived = records(b$derived, fields),
       fit_test = b$fit_test)
}
