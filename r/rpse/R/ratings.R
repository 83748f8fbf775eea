# A data frame of ratings made into the table that rpse import reads (one
# row per case, one column per rater, the values as the data frame holds
# them) and the options of the import that map those values to levels.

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
  # The mapping of values to levels and the missing values are the import's:
  # they are handed to it as --recode and --missing, recorded in RATERS.json,
  # and --classify maps new rows by them. Here they are only put into words.
  miss <- missing_values(missing)
  mapping <- if (is.null(recode)) NULL else recode_levels(recode, levels)
  if (!is.null(mapping)) {
    levels <- mapping$labels
    # A value of the import's own missing list that recode maps is a rating;
    # one that missing names as well is left for the import to refuse.
    if (!is.null(miss)) {
      own <- miss %in% import_missing & !(miss %in% attr(miss, "given"))
      miss <- miss[!(own & miss %in% mapping$values)]
    }
  }
  numeric <- all(vapply(cols, is.numeric, logical(1)))
  if (is.null(levels) && is.null(mapping) && !numeric) {
    if (is.null(factor_levels)) {
      text <- raters[!vapply(cols, is.numeric, logical(1))]
      stop(what, ": the column", if (length(text) > 1L) "s " else " ",
           paste0("\"", text, "\"", collapse = ", "),
           " hold", if (length(text) > 1L) "" else "s",
           " text (or factors with different levels); give the labels of the levels in ",
           "their order, lowest first, as levels = c(...), map the values to levels with ",
           "recode = c(...), or make every column a factor with the same levels in order",
           call. = FALSE)
    }
    levels <- factor_levels
  }
  if (!is.null(levels)) {
    levels <- check_levels(levels)
    cols <- lapply(cols, function(x) if (is.numeric(x)) number_text(x) else x)
    if (is.null(mapping)) {
      skip <- if (is.null(miss)) import_missing else miss
      for (r in raters) {
        x <- cols[[r]]
        bad <- which(!is.na(x) & !(x %in% levels) & !same_values(x, skip))
        if (length(bad) > 0L) {
          stop(what, " row ", bad[1], ", column \"", r, "\": \"", x[bad[1]],
               "\" is not one of the levels (", paste(levels, collapse = ", "),
               "); add it to levels, map it with recode or list it in missing",
               call. = FALSE)
        }
      }
    }
  }
  table <- as.data.frame(cols, stringsAsFactors = FALSE, optional = TRUE)
  names(table) <- raters
  import <- character()
  if (!is.null(levels)) import <- c(import, "--levels", paste(levels, collapse = ","))
  if (!is.null(mapping)) import <- c(import, "--recode", mapping$option)
  if (!is.null(missing)) import <- c(import, "--missing", escaped_list(miss))
  list(table = table, levels = levels, raters = raters, row_names = row.names(ratings),
       import = import)
}

# The values of a missing rating handed to --missing: those given, and the
# import's own (an empty cell, which is how an NA of R is written, "NA" and
# "."). NULL when none are given: the import's defaults hold.
missing_values <- function(missing) {
  if (is.null(missing)) return(NULL)
  if (is.factor(missing)) missing <- as.character(missing)
  if (!is.character(missing) && !is.numeric(missing) && !all(is.na(missing))) {
    stop("missing must be a vector of the values that stand for a missing rating",
         call. = FALSE)
  }
  # An NA of R is a missing rating in any case.
  missing <- missing[!is.na(missing)]
  given <- if (is.numeric(missing)) number_text(missing) else trimws(missing)
  structure(unique(c(given, import_missing)), given = given)
}

# TRUE where a value is one of the values of a list: the same text, or the
# same number (as the import compares them: "9" and "9.0" are one value).
same_values <- function(x, values) {
  num <- function(v) suppressWarnings(as.numeric(v))
  hit <- x %in% values
  nx <- num(x)
  nv <- num(values)
  nv <- nv[!is.na(nv)]
  hit | (!is.na(nx) & nx %in% nv)
}

# A list of values for --recode or --missing: items separated by commas, a
# comma, "=" or backslash in a value written with a backslash before it.
escape_value <- function(v) gsub("([\\\\,=])", "\\\\\\1", v)
escaped_list <- function(values) paste(escape_value(values), collapse = ",")

# recode maps the values of the table (its names) to levels: the numbers
# 1, 2, ... of the model's levels, or labels, which become the levels in the
# order given (or of levels =) and are numbered so for --recode.
recode_levels <- function(recode, levels) {
  if (is.list(recode)) recode <- unlist(recode)
  if (is.factor(recode)) recode <- stats::setNames(as.character(recode), names(recode))
  if (is.null(names(recode)) || any(is.na(names(recode))) || length(recode) == 0L ||
      anyNA(recode) || !(is.numeric(recode) || is.character(recode))) {
    stop("recode must be a named vector: c(\"value\" = level, ...), the names the values ",
         "of the ratings, the elements their levels", call. = FALSE)
  }
  values <- trimws(names(recode))
  if (any(!nzchar(values))) {
    stop("recode element ", which(!nzchar(values))[1], " has no name: every element needs ",
         "the value it maps as its name (an NA of the ratings is a missing rating, not a value)",
         call. = FALSE)
  }
  if (anyDuplicated(values)) {
    stop("recode maps the value \"", values[anyDuplicated(values)], "\" twice", call. = FALSE)
  }
  if (is.numeric(recode)) {
    if (any(recode < 1 | recode != round(recode))) {
      stop("recode maps values to the levels 1, 2, ... (whole numbers from 1); ",
           "give labels as text", call. = FALSE)
    }
    number <- as.integer(recode)
    labels <- if (is.null(levels)) NULL else check_levels(levels)
  } else {
    target <- as.character(recode)
    labels <- if (is.null(levels)) unique(target) else check_levels(levels)
    unknown <- setdiff(target, labels)
    if (length(unknown) > 0L) {
      stop("recode maps to \"", unknown[1], "\", which is not one of the levels (",
           paste(labels, collapse = ", "), ")", call. = FALSE)
    }
    unused <- setdiff(labels, target)
    if (length(unused) > 0L) {
      stop("recode maps no value to the level \"", unused[1], "\" of levels; map a value ",
           "to it or leave it out of levels", call. = FALSE)
    }
    number <- match(target, labels)
  }
  list(values = values, labels = labels,
       option = paste0(escape_value(values), "=", number, collapse = ","))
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
  # Blanks around a value are not part of it, as the import reads a field;
  # the values of a missing rating are left to the import, which counts them.
  trimws(x)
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
