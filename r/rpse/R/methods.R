# The methods of a fitted model: print, summary, coef, vcov, logLik, nobs,
# predict and plot.

fmt <- function(x, digits = 4) {
  ifelse(is.na(x), "", formatC(x, format = "f", digits = digits))
}

design_line <- function(object) {
  d <- object$design
  paste0(d$layout, ", ", d$items, " raters, ", d$levels, " levels, ",
         format(d$cases), " cases; ", d$ogive, " ogive, ", d$latent_levels, " latent levels")
}

fit_lines <- function(object) {
  f <- object$fit
  c(sprintf("G2 = %s on %d df (p = %s), Pearson X2 = %s (p = %s)", fmt(f$g2), f$df,
            fmt(null_na(f$g2_p_value)), fmt(f$pearson_x2), fmt(null_na(f$pearson_x2_p_value))),
    sprintf("log-likelihood = %s (%d estimated parameters), AIC = %s, BIC = %s, adjusted BIC = %s",
            fmt(f$log_likelihood), f$estimated_parameters, fmt(f$aic, 2), fmt(f$bic, 2),
            fmt(null_na(f$adjusted_bic), 2)),
    sprintf("entropy R2 = %s; the search %s after %d evaluations", fmt(null_na(f$entropy_r2)),
            if (isTRUE(object$search$converged)) "converged" else "stopped at its limit",
            object$search$evaluations))
}

print.rpse_fit <- function(x, ...) {
  cat("Two-class latent trait model fitted by rpse\n")
  cat(design_line(x), "\n", sep = "")
  cat(fit_lines(x), sep = "\n")
  cat("\n")
  est <- stats::setNames(x$parameters$estimate, x$parameters$name)
  print(round(est, 4))
  if (length(x$warnings) > 0L) {
    cat(length(x$warnings), " warning", if (length(x$warnings) > 1L) "s", " of the fit ",
        "(summary() lists them, $warnings holds them)\n", sep = "")
  }
  invisible(x)
}

summary.rpse_fit <- function(object, ...) {
  p <- object$parameters
  coefficients <- data.frame(Estimate = p$estimate, `Std. Error` = p$se,
                             check.names = FALSE, row.names = p$name)
  if (!is.null(p$bootstrap_se)) {
    coefficients$`Boot. SE` <- p$bootstrap_se
    coefficients$`2.5 %` <- p$percentile_lower
    coefficients$`97.5 %` <- p$percentile_upper
  }
  note <- ifelse(p$held, "held", ifelse(is.na(p$on_bound), "", paste("on", p$on_bound, "bound")))
  rater <- ifelse(is.na(p$rater), "", p$rater)
  structure(list(call = object$call, design = design_line(object), fit = fit_lines(object),
                 coefficients = coefficients, note = note, rater = rater,
                 latent = object$latent, multistart = object$multistart,
                 bootstrap = object$bootstrap, comparison = object$comparison,
                 latent_class = object$latent_class, import = import_lines(object),
                 warnings = object$warnings),
            class = "summary.rpse_fit")
}

print.summary.rpse_fit <- function(x, ...) {
  cat("Call:\n")
  print(x$call)
  cat("\nTwo-class latent trait model fitted by rpse\n", x$design, "\n", sep = "")
  if (length(x$import) > 0L) {
    cat("\nImport:\n")
    cat(paste0("  ", x$import), sep = "\n")
  }
  cat("\nFit:\n")
  cat(paste0("  ", x$fit), sep = "\n")
  m <- x$multistart
  if (!is.null(m)) {
    k <- nrow(m$optima)
    cat(sprintf("  multi-start search: %d searches converged, %d stopped, %d failed; %d distinct %s%s\n",
                m$converged, m$stopped, m$failed, k, if (k == 1L) "optimum" else "optima",
                if (k > 0L) paste0(", best G2 ", fmt(min(m$optima$g2))) else ""))
  }
  c1 <- x$comparison
  if (!is.null(c1) && isTRUE(c1$fitted)) {
    cat(sprintf("  against one class: G2 %s, likelihood ratio %s%s\n", fmt(null_na(c1$g2_one_class)),
                fmt(null_na(c1$lr)),
                if (is.null(c1$p_bootstrap)) "" else paste0(", bootstrap p = ", fmt(c1$p_bootstrap))))
  }
  lc <- x$latent_class
  if (!is.null(lc) && isTRUE(lc$fitted)) {
    cat(sprintf("  latent class model: log-likelihood %s, AIC %s, BIC %s\n",
                fmt(lc$log_likelihood), fmt(lc$aic, 2), fmt(lc$bic, 2)))
  }
  b <- x$bootstrap
  if (!is.null(b)) {
    cat(sprintf("  bootstrap: %d replicates, %d converged\n", b$replicates, b$converged))
  }
  d <- x$latent$distributions
  if (length(d) > 0L) {
    cat("\nLatent distributions:\n")
    tab <- data.frame(
      mean = vapply(d, function(e) as.numeric(null_na(e$mean)), numeric(1)),
      sd = vapply(d, function(e) as.numeric(null_na(e$sd)), numeric(1)),
      prevalence = vapply(d, function(e) as.numeric(null_na(e$prevalence)), numeric(1)),
      row.names = paste("distribution", seq_along(d)))
    print(round(tab, 4))
  }
  cat("\nCoefficients:\n")
  co <- x$coefficients
  shown <- as.data.frame(lapply(co, fmt), check.names = FALSE, row.names = row.names(co))
  if (any(nzchar(x$rater))) shown[["rater"]] <- x$rater
  shown[[" "]] <- x$note
  print(shown, right = TRUE)
  if (length(x$warnings) > 0L) {
    cat("\nWarnings of the fit:\n")
    cat(paste0("  ", x$warnings), sep = "\n")
  }
  invisible(x)
}

# What the import said of the table: the rows read and left out (and why),
# the values collapsed onto each level, the raters and levels and its notes;
# not the design, which summary shows, nor the files it wrote. The fit's
# folder is left out of the names of its files.
import_lines <- function(object) {
  lines <- object$import_messages
  if (is.null(lines)) return(character())
  lines <- lines[!grepl("^(layout|parameters): |^wrote ", lines)]
  dir <- object$files$dir
  if (!is.null(dir)) lines <- gsub(paste0(dir, "/"), "", lines, fixed = TRUE)
  lines
}

coef.rpse_fit <- function(object, ...) {
  stats::setNames(object$parameters$estimate, object$parameters$name)
}

vcov.rpse_fit <- function(object, ...) {
  cov <- object$json$details$information$covariance
  if (is.null(cov)) {
    problem <- null_na(object$json$details$information$problem, "")
    stop("the fit has no covariance matrix: the information matrix is not positive definite",
         if (nzchar(problem)) paste0(" (", problem, ")"), call. = FALSE)
  }
  n <- as.character(unlist(cov$names))
  m <- matrix(as.numeric(unlist(cov$matrix)), nrow = length(n), byrow = TRUE,
              dimnames = list(n, n))
  m
}

logLik.rpse_fit <- function(object, ...) {
  structure(object$fit$log_likelihood, df = object$fit$estimated_parameters,
            nobs = object$design$cases, class = "logLik")
}

nobs.rpse_fit <- function(object, ...) object$design$cases

predict.rpse_fit <- function(object, newdata, ...) {
  if (missing(newdata) || is.null(newdata)) return(object$classification)
  s <- object$settings
  if (is.data.frame(newdata) || is.matrix(newdata)) {
    absent <- setdiff(s$raters, colnames(newdata))
    if (length(absent) > 0L) {
      stop("newdata has no column for the rater", if (length(absent) > 1L) "s", " ",
           paste0("\"", absent, "\"", collapse = ", "), call. = FALSE)
    }
  }
  prepared <- prepare_ratings(newdata, s$raters, s$levels, s$recode, s$missing, "newdata")
  program <- rpse_program(if (file.exists(object$program)) object$program else NULL)
  dir <- tempfile("rpse-predict-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  dir <- normalizePath(dir)
  write_case(object$case, dir)
  table <- file.path(dir, "newdata.csv")
  out <- file.path(dir, "classified.csv")
  json <- file.path(dir, "results.json")
  write_ratings(prepared$table, table)
  # --classify is an option of a run: the fit is repeated from the same case
  # with the same search, which ends at the same estimates.
  run <- run_program(program, c("--quiet", "-C", dir, "--json", json, "--classify", table, out,
                                search_args(s$search)))
  if (!(run$status %in% c(0L, 2L)) || !file.exists(out)) {
    program_error("rpse --classify", run, line_note(run, basename(table), "newdata"))
  }
  again <- jsonlite::fromJSON(json, simplifyVector = FALSE)
  estimates <- vapply(again$parameters, function(e) as.numeric(e$value), numeric(1))
  if (!identical(estimates, object$parameters$estimate)) {
    stop("the fit repeated for predict did not end at the estimates of the object ",
         "(was the program changed since the fit?)", call. = FALSE)
  }
  read_classified(out, prepared, "newdata")
}

plot.rpse_fit <- function(x, ...) {
  file <- x$files$plot
  if (is.null(file)) stop("the fit has no figure: fit with plot = TRUE", call. = FALSE)
  if (!file.exists(file)) stop("the figure \"", file, "\" is no longer there", call. = FALSE)
  if (grepl("\\.png$", file, ignore.case = TRUE) && requireNamespace("png", quietly = TRUE)) {
    img <- png::readPNG(file)
    h <- dim(img)[1]
    w <- dim(img)[2]
    old <- graphics::par(mar = c(0, 0, 0, 0))
    on.exit(graphics::par(old), add = TRUE)
    graphics::plot.new()
    graphics::plot.window(xlim = c(0, w), ylim = c(0, h), asp = 1, xaxs = "i", yaxs = "i")
    graphics::rasterImage(img, 0, 0, w, h, interpolate = TRUE)
  } else if (interactive()) {
    utils::browseURL(file)
  } else {
    message("the figure is ", file)
  }
  invisible(file)
}
