# A data frame of ratings made into the table that rpse import reads: one
# row per case, one column per rater, numbers or the labels of the levels.

# Values that the import reads as a missing rating.
import_missing <- c("", "NA", ".")

prepare_ratings <- function(ratings, columns = NULL, levels = NULL, recode = NULL,
                            missing = NULL, what = "ratings") {
  if (is.matrix(ratings)) ratings <- as.data.frame(ratings, stringsAsFactors = FALSE)
  if (!is.data.frame(ratings)) {
    stop(what, " must be a data frame with one row per case and one column per rater",
         call. = FALSE)
  }
  if (!is.null(columns)) ratings <- choose_columns(ratings, columns, what)
  if (nrow(ratings) == 0L) stop(what, " has no rows", call. = FALSE)
  if (ncol(ratings) < 2L) {
    stop(what, " has ", ncol(ratings), " column; the model needs at least 2 raters",
         call. = FALSE)
  }
  raters <- names(ratings)
  if (is.null(raters) || any(is.na(raters) | !nzchar(raters))) {
    stop(what, ": every column needs a name (the raters' names label the results)",
         call. = FALSE)
  }
  if (anyDuplicated(raters)) {
    stop(what, ": the column name \"", raters[anyDuplicated(raters)],
         "\" is used twice; every rater needs a name of its own", call. = FALSE)
  }
  factor_levels <- NULL
  all_factors <- all(vapply(ratings, is.factor, logical(1)))
  if (all_factors) {
    lv <- lapply(ratings, base::levels)
    if (all(vapply(lv, identical, logical(1), lv[[1]]))) factor_levels <- lv[[1]]
  }
  cols <- lapply(raters, function(r) column_values(ratings[[r]], r, what))
  names(cols) <- raters
  if (!is.null(missing)) {
    if (!is.character(missing) && !is.numeric(missing)) {
      stop("missing must be a vector of the values that stand for a missing rating",
           call. = FALSE)
    }
    miss <- as.character(missing)
    cols <- lapply(cols, function(x) {
      x[!is.na(x) & as.character(x) %in% miss] <- NA
      x
    })
  }
  if (!is.null(recode)) {
    mapped <- apply_recode(cols, recode, what)
    cols <- mapped$columns
    if (is.null(levels)) levels <- mapped$levels
  }
  numeric <- all(vapply(cols, is.numeric, logical(1)))
  if (is.null(levels) && !numeric) {
    if (is.null(factor_levels)) {
      text <- raters[!vapply(cols, is.numeric, logical(1))]
      stop(what, ": the column", if (length(text) > 1L) "s " else " ",
           paste0("\"", text, "\"", collapse = ", "),
           " hold", if (length(text) > 1L) "" else "s",
           " text (or factors with different levels); give the labels of the levels in ",
           "their order, lowest first, as levels = c(...), or make every column a factor ",
           "with the same levels in order", call. = FALSE)
    }
    levels <- factor_levels
  }
  if (!is.null(levels)) {
    levels <- check_levels(levels)
    cols <- lapply(cols, function(x) if (is.numeric(x)) number_text(x) else x)
    for (r in raters) {
      x <- cols[[r]]
      bad <- which(!is.na(x) & !(x %in% levels))
      if (length(bad) > 0L) {
        stop(what, " row ", bad[1], ", column \"", r, "\": \"", x[bad[1]],
             "\" is not one of the levels (", paste(levels, collapse = ", "),
             "); add it to levels, map it with recode or list it in missing",
             call. = FALSE)
      }
    }
  }
  table <- as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
  names(table) <- raters
  list(table = table, levels = levels, raters = raters, row_names = row.names(ratings))
}

choose_columns <- function(ratings, columns, what) {
  if (is.character(columns)) {
    unknown <- setdiff(columns, names(ratings))
    if (length(unknown) > 0L) {
      stop(what, " has no column named \"", unknown[1], "\" (its columns: ",
           paste(names(ratings), collapse = ", "), ")", call. = FALSE)
    }
  } else if (is.numeric(columns)) {
    if (any(is.na(columns) | columns < 1 | columns > ncol(ratings) |
            columns != round(columns))) {
      stop("columns must be names or positions from 1 to ", ncol(ratings), call. = FALSE)
    }
  } else {
    stop("columns must be the names or the positions of the rating columns", call. = FALSE)
  }
  if (anyDuplicated(columns)) stop("columns names a column twice", call. = FALSE)
  ratings[, columns, drop = FALSE]
}

# A column as numbers or text, with NA for a missing rating.
column_values <- function(x, name, what) {
  if (is.factor(x)) {
    x <- as.character(x)
  } else if (is.logical(x) && !all(is.na(x))) {
    stop(what, " column \"", name, "\" holds TRUE/FALSE; give the ratings as numbers ",
         "or as a factor whose levels are in order", call. = FALSE)
  } else if (is.logical(x)) {
    x <- as.numeric(x)
  } else if (is.numeric(x)) {
    bad <- which(!is.na(x) & !is.finite(x))
    if (length(bad) > 0L) {
      stop(what, " row ", bad[1], ", column \"", name, "\": ", x[bad[1]],
           " is not a rating; use NA for a missing one", call. = FALSE)
    }
    return(as.numeric(x))
  } else if (!is.character(x)) {
    stop(what, " column \"", name, "\" is of class ", class(x)[1],
         "; give the ratings as numbers, text or factors", call. = FALSE)
  }
  # Blanks around a value are not part of it, as the import reads a field.
  x <- trimws(x)
  x[!is.na(x) & x %in% import_missing] <- NA
  x
}

# Numbers as the shortest text that reads back the same (computed once per
# distinct value: ratings take few).
number_text <- function(x) {
  values <- unique(x[!is.na(x)])
  text <- vapply(values, function(v) {
    for (d in 1:17) {
      s <- format(v, digits = d, scientific = FALSE, trim = TRUE)
      if (as.numeric(s) == v) return(s)
    }
    format(v, digits = 17, scientific = FALSE, trim = TRUE)
  }, character(1))
  text[match(x, values)]
}

check_levels <- function(levels) {
  if (is.numeric(levels)) levels <- number_text(levels)
  if (!is.character(levels) || length(levels) < 2L || anyNA(levels)) {
    stop("levels must hold the labels of at least 2 levels, lowest first", call. = FALSE)
  }
  if (anyDuplicated(levels)) {
    stop("levels holds \"", levels[anyDuplicated(levels)], "\" twice", call. = FALSE)
  }
  bad <- levels[trimws(levels) %in% import_missing | grepl(",", levels, fixed = TRUE) |
                  levels != trimws(levels) | grepl("[\r\n]", levels)]
  if (length(bad) > 0L) {
    stop("the level \"", bad[1], "\" cannot be a label: a label may not be empty, NA or ",
         "\".\" (a missing rating), hold a comma or a line break, or begin or end with ",
         "a blank; map such values with recode = c(\"value\" = \"label\")", call. = FALSE)
  }
  levels
}

# recode maps the values of the table (its names) to levels: the numbers
# 1, 2, ... of the model's levels, or labels. Many values may map to one
# level; a value that is neither mapped nor missing is an error.
apply_recode <- function(cols, recode, what) {
  if (is.list(recode)) recode <- unlist(recode)
  if (is.null(names(recode)) || any(is.na(names(recode))) || length(recode) == 0L ||
      anyNA(recode)) {
    stop("recode must be a named vector: c(\"value\" = level, ...), the names the values ",
         "of the ratings, the elements their levels", call. = FALSE)
  }
  if (anyDuplicated(names(recode))) {
    stop("recode maps the value \"", names(recode)[anyDuplicated(names(recode))],
         "\" twice", call. = FALSE)
  }
  if (is.numeric(recode)) {
    if (any(recode < 1 | recode != round(recode))) {
      stop("recode maps values to the levels 1, 2, ... (whole numbers from 1); ",
           "give labels as text", call. = FALSE)
    }
    levels <- as.character(seq_len(max(recode)))
    target <- as.character(as.integer(recode))
  } else {
    target <- as.character(recode)
    levels <- unique(target)
  }
  keys <- names(recode)
  out <- lapply(names(cols), function(r) {
    x <- cols[[r]]
    text <- if (is.numeric(x)) number_text(x) else x
    hit <- match(text, keys)
    bad <- which(!is.na(text) & is.na(hit))
    if (length(bad) > 0L) {
      stop(what, " row ", bad[1], ", column \"", r, "\": the value \"", text[bad[1]],
           "\" is not mapped by recode; map it to a level or list it in missing",
           call. = FALSE)
    }
    target[hit]
  })
  names(out) <- names(cols)
  list(columns = out, levels = levels)
}

# The table as CSV, quoted as RFC 4180 has it, a missing rating empty, and
# numbers in the shortest text that reads back the same double (not the 15
# digits of write.table, which would make two close values one).
write_ratings <- function(table, file) {
  numeric <- vapply(table, is.numeric, logical(1))
  table[numeric] <- lapply(table[numeric], number_text)
  quote <- if (any(!numeric)) which(!numeric) else FALSE
  utils::write.table(table, file, sep = ",", quote = quote, na = "", row.names = FALSE,
                     col.names = TRUE, qmethod = "double", fileEncoding = "UTF-8",
                     eol = "\n")
}
