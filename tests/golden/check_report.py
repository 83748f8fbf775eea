#!/usr/bin/env python3
"""Independent check of a golden case of rpse.

Reads a case folder (INPUT.RPS, DATA.RPS, START.RPS when the control file asks
for it) and the exact final parameter vector in expected/X.hex, recomputes the
likelihood evaluation at that vector in the program's operation order, derives
every statistic and index of the report, writes each line with its own
implementation of the field rules, and compares line by line, byte for byte,
with the files the program wrote:

  OUTPUT.RPS   every line rebuilt from the layouts
  START.RPS    X rounded to 10 decimals in 20 columns, one value per line
  step.out     layout of the trace (count lines, X in D16.9, CHISQ lines)
  console.txt  " BEGIN", one line per evaluation (the first ones recomputed at
               the start point and the first coordinate trial, the last one
               and the lowest one at X), the convergence line
  status.txt   0 after convergence, 2 after the evaluation limit

Usage: check_report.py CASE_DIR... [--actual DIR] [--xhex FILE]
  --actual DIR  compare the files in DIR instead of CASE_DIR/expected
  --xhex FILE   read the vector from FILE instead of CASE_DIR/expected/X.hex;
                a file named START.RPS is read as the rounded vector (10
                decimals), a weaker check that shows whether the report at the
                rounded vector is the program's

X.hex holds X(1) .. X(NV), one hexadecimal float per line, and optionally a
line "GSQ <hex>": the program's likelihood-ratio chi-square at that vector,
which must equal the recomputed value bit for bit.

Python floats are IEEE doubles, and math.exp, math.log and math.sqrt are the
C library's functions, so the recomputed values carry the program's bits when
each expression keeps its order. Standard library only.
"""

import argparse
import math
import struct
import sys
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

CRLF = "\r\n"


def f32(x):
    """The single-precision value of a decimal literal, carried in double."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


# Constants of the model, as the program holds them.
ERF = [f32(c) for c in (1.26551223, 1.00002368, 0.37409196, 0.09678418, 0.18628806,
                        0.27886807, 1.13520398, 1.48851587, 0.82215223, 0.17087277)]
PHI2_C = [f32(c) for c in (0.196854, 0.115194, 0.000344, 0.019527)]
LOGISTIC = f32(1.7)
TINY = f32(1.0e-6)          # smallest observed frequency that enters G2 and LL
PI = 3.141592653589


class CheckError(Exception):
    pass


# ---------------------------------------------------------------------------
# Output fields
# ---------------------------------------------------------------------------

def fmt_int(v, w):
    s = str(int(v))
    return "*" * w if len(s) > w else s.rjust(w)


def _rounded_abs(x, d):
    """|x| rounded to d decimals, to nearest with exact ties away from zero,
    from the exact binary value."""
    return Decimal(abs(x)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)


def fmt_fix(x, w, d):
    """Fixed point in w columns with d decimals; 0 before the point when the
    magnitude is below 1 and there is room; asterisks when it does not fit."""
    if not math.isfinite(x):
        return "*" * w
    q = _rounded_abs(x, d)
    text = format(q, "f")                  # e.g. "0.500", "12.345", "198"
    if d == 0:
        text += "."
    sign = "-" if x < 0 else ""
    body = sign + text
    if len(body) > w and text.startswith("0."):
        body = sign + text[1:]
    return "*" * w if len(body) > w else body.rjust(w)


def fmt_exp(x, w, d):
    """Exponential field: mantissa in [0.1, 1) with d decimals, D, signed
    two-digit exponent."""
    if not math.isfinite(x):
        return "*" * w
    if x == 0:
        mant, e = Decimal(0).quantize(Decimal(1).scaleb(-d)), 0
    else:
        a = Decimal(abs(x))
        e = a.adjusted() + 1               # a / 10**e lies in [0.1, 1)
        mant = (a.scaleb(-e)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
        if mant >= 1:
            e += 1
            mant = (a.scaleb(-e)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
    if abs(e) > 99:
        raise CheckError("exponent of %r needs three digits" % x)
    text = format(mant, "f")               # "0.150000000"
    sign = "-" if x < 0 else ""
    tail = "D" + ("-" if e < 0 else "+") + "%02d" % abs(e)
    body = sign + text + tail
    if len(body) > w:
        body = sign + text[1:] + tail
    return "*" * w if len(body) > w else body.rjust(w)


def near_tie(x, d):
    """True when x lies so close to a rounding boundary of d decimals that a
    last-bit difference of operation order could change the printed digits."""
    if not math.isfinite(x) or x == 0:
        return False
    exact = Decimal(abs(x)).scaleb(d)
    frac = exact - exact.to_integral_value(rounding="ROUND_FLOOR")
    return abs(frac - Decimal("0.5")) < Decimal(math.ulp(x)).scaleb(d) * 1024


# ---------------------------------------------------------------------------
# Input files
# ---------------------------------------------------------------------------

def read_lines(path):
    data = path.read_bytes().decode("latin-1")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[:-1] if l.endswith("\r") else l for l in lines]


def int_field(line, width=4):
    field = line[:width].split(",")[0].replace(" ", "").replace("\t", "")
    return int(field) if field else 0


def real_field(line, width=10, implied=2):
    field = line[:width].split(",")[0].replace(" ", "")
    if not field:
        return 0.0
    up = field.upper().replace("D", "E")
    mant, _, expo = up.partition("E")
    if "." in mant:
        return float(up)
    value = Decimal(mant).scaleb(-implied)
    if expo:
        value = value.scaleb(int(expo))
    return float(value)


class FreeReader:
    """Free-format reads: each read starts on a new line, takes values
    separated by blanks, tabs, commas or line ends, with r*v repeats."""

    def __init__(self, lines):
        self.lines = lines
        self.pos = 0

    def read(self, count):
        values = []
        while len(values) < count:
            if self.pos >= len(self.lines):
                raise CheckError("data file too short")
            line = self.lines[self.pos]
            self.pos += 1
            for tok in line.replace(",", " ").replace("\t", " ").split():
                if "*" in tok:
                    r, v = tok.split("*", 1)
                    values.extend([v] * int(r))
                else:
                    values.append(tok)
        return values[:count]


# ---------------------------------------------------------------------------
# The model
# ---------------------------------------------------------------------------

def ipow(x, n):
    """Integer power by square and multiply: r = 1; while n > 0: if n odd,
    r = r*x; n = n div 2; if n > 0, x = x*x."""
    r = 1.0
    while n > 0:
        if n % 2 == 1:
            r = r * x
        n //= 2
        if n > 0:
            x = x * x
    return r


def erfcc(x):
    z = abs(x)
    t = 1.0 / (1.0 + 0.5 * z)
    q = t * (ERF[1] + t * (ERF[2] + t * (ERF[3] + t * (-ERF[4] + t * (ERF[5] + t * (
        -ERF[6] + t * (ERF[7] + t * (-ERF[8] + t * ERF[9]))))))))
    r = t * math.exp((-ERF[0] - z * z) + q)
    if x < 0:
        r = 2.0 - r
    return r


def phi1(x):
    u = -x / math.sqrt(2.0)
    return 0.5 * erfcc(u)


def phi2(x):
    z = abs(x)
    s = (((1.0 + PHI2_C[0] * z) + PHI2_C[1] * ipow(z, 2)) + PHI2_C[2] * ipow(z, 3)) \
        + PHI2_C[3] * ipow(z, 4)
    p = 0.5 / ipow(s, 4)
    if x >= 0:
        p = 1.0 - p
    return p


class Case:
    def __init__(self, case_dir, xhex):
        self.dir = case_dir
        ctl = read_lines(case_dir / "INPUT.RPS")
        self.TITLE = ctl[0][:72].ljust(72)
        names = ["MAXFN", "IPREV", "INDEXD", "NLEV", "NITEMS", "MC", "NDIST", "IOGIVE",
                 "IEME", "IFREQ", "IACCUR", "UNUSED", "IVARY"]
        for k, name in enumerate(names):
            setattr(self, name, int_field(ctl[1 + k]))
        self.NSLOPE = 1 if self.IEME == 1 else self.NITEMS
        self.NTHR = self.NITEMS
        if self.IVARY == 1:
            self.NSLOPE, self.NTHR, self.IEME = 1, 1, 0
        if self.MC > 2 and self.IVARY == 1:
            raise CheckError("a design-check case has no report to check")
        self.IFIX = [int_field(ctl[14 + k]) for k in range(10)]
        self.NV = (self.MC - 1) * self.NTHR + self.NSLOPE + 4
        self.NPAR = self.NV - sum(1 for k in self.IFIX if k != 0)
        if self.IPREV == 1:
            sv = FreeReader(read_lines(case_dir / "START.RPS"))
            self.START = [float(sv.read(1)[0]) for _ in range(self.NV)]
        else:
            self.START = [real_field(ctl[24 + k]) for k in range(self.NV)]
        self.read_data(read_lines(case_dir / "DATA.RPS"))
        self.init()
        self.X = self.read_start_file(xhex) if xhex.name == "START.RPS" else self.read_xhex(xhex)

    def read_data(self, lines):
        fr = FreeReader(lines)
        n, m = self.NITEMS, self.MC
        self.IPAT = []
        if self.IVARY == 1:
            self.NCELL = n + 1
            self.NPAT = self.NCELL
            self.OBSF = [float(v) for v in fr.read(self.NPAT)]
        else:
            self.NCELL = m ** n
            if self.INDEXD == 1:
                self.NPAT = int(fr.read(1)[0])
                self.OBSF = []
                for _ in range(self.NPAT):
                    vals = fr.read(n + 1)
                    self.IPAT.append([int(v) for v in vals[:n]])
                    self.OBSF.append(float(vals[n]))
            else:
                self.OBSF = [float(v) for v in fr.read(self.NCELL)]
                self.NPAT = self.NCELL
        s = 0.0
        for o in self.OBSF:
            s += o
        self.NCASES = s

    def init(self):
        self.DTHETA = 20.0 / (self.NLEV - 1)
        run = -10.0 - self.DTHETA
        self.THETA = []
        for _ in range(self.NLEV):
            run = run + self.DTHETA
            self.THETA.append(run)
        n, m = self.NITEMS, self.MC
        if self.IVARY == 1:
            comb = [0] * (n + 1)
            comb[0] = 1
            for _ in range(n):
                for k in range(n, 0, -1):
                    comb[k] += comb[k - 1]
            self.NCOMB = comb
        elif self.INDEXD != 1:
            self.IPAT = [[1 + (c // m ** (n - i)) % m for i in range(1, n + 1)]
                         for c in range(m ** n)]

    def bounds(self, k):
        """Bounds of position k (1-based) after the minimizer's defaults."""
        if k == 1:
            return -1e65, 1e65
        if k in (2, 3):
            return 0.5, 5.0
        if k == 4:
            return f32(0.001), f32(0.999)
        if k <= 4 + self.NSLOPE:
            return f32(0.01), 10.0
        return -10.0, 10.0

    def first_points(self):
        """The start point moved into its bounds, and the minimizer's first
        coordinate trial: the first free parameter one step forward (or back
        when forward lands on or beyond a bound)."""
        held = set(k for k in self.IFIX if 0 < k <= self.NV)
        if len(held) == self.NV:
            held = set()
        x = list(self.START)
        step = [v * f32(0.01) for v in x]
        for k in range(1, self.NV + 1):
            if k in held:
                continue
            if 2000000.0 * abs(step[k - 1]) - abs(x[k - 1]) <= 0:
                step[k - 1] = f32(0.01) if x[k - 1] == 0 else x[k - 1] * f32(0.01)
            lo, hi = self.bounds(k)
            x[k - 1] = max(lo, min(hi, x[k - 1]))
        points = [list(x)]
        for k in range(1, self.NV + 1):
            if k in held:
                continue
            lo, hi = self.bounds(k)
            x0 = x[k - 1]
            if 2000000.0 * abs(step[k - 1]) - abs(x0) <= 0:
                break
            for trial in (x0 + step[k - 1], x0 - step[k - 1]):
                if lo < trial < hi:
                    y = list(x)
                    y[k - 1] = trial
                    points.append(y)
                    break
            break
        return points

    def read_start_file(self, path):
        fr = FreeReader(read_lines(path))
        self.GSQ_PROGRAM = None
        return [float(fr.read(1)[0]) for _ in range(self.NV)]

    def read_xhex(self, path):
        xs, self.GSQ_PROGRAM = [], None
        for line in read_lines(path):
            line = line.strip()
            if not line:
                continue
            if line.startswith("GSQ"):
                self.GSQ_PROGRAM = float.fromhex(line.split()[1])
            else:
                xs.append(float.fromhex(line))
        if len(xs) != self.NV:
            raise CheckError("X.hex holds %d values, the design has NV = %d" % (len(xs), self.NV))
        return xs

    # One likelihood evaluation at X, in the program's order.
    def evaluate(self):
        X = self.X
        n, m, nlev = self.NITEMS, self.MC, self.NLEV
        self.HDIFF = X[0]
        self.XMU = [-self.HDIFF, self.HDIFF]
        self.XSD = [X[1], X[2]]
        self.PREV = [1.0 - X[3], X[3]]
        self.SLOPE = X[4:4 + self.NSLOPE]
        self.THRESH = []
        pos = 4 + self.NSLOPE
        for _ in range(self.NTHR):
            self.THRESH.append([None, None] + X[pos:pos + m - 1])   # index by level 2..MC
            pos += m - 1
        R = [1.0 / (math.sqrt(2.0 * PI) * sd) for sd in self.XSD]
        W = [[0.0] * nlev for _ in range(2)]
        S = [0.0, 0.0]
        for L in range(nlev):
            for d in range(2):
                z = (self.THETA[L] - self.XMU[d]) / self.XSD[d]
                if abs(z) <= 10.0:
                    W[d][L] = ((self.PREV[d] * R[d]) * math.exp(-(z * z * 0.5))) * self.DTHETA
                else:
                    W[d][L] = 0.0
                S[d] = S[d] + W[d][L]
        for L in range(nlev):
            for d in range(2):
                W[d][L] = (self.PREV[d] / S[d]) * W[d][L]
        self.WGT = W
        # PROB[i][L][j], j = 1..MC
        P = []
        for i in range(self.NTHR):
            a = self.SLOPE[0] if self.IEME == 1 else self.SLOPE[i]
            rows = []
            for L in range(nlev):
                th = self.THETA[L]
                p = [None] + [0.0] * m
                for j in range(2, m + 1):
                    b = self.THRESH[i][j]
                    if self.IOGIVE == 1:
                        p[j] = phi1((th - b) / (1.0 / a))
                    elif self.IOGIVE == 2:
                        p[j] = phi2((th - b) / (1.0 / a))
                    else:
                        p[j] = 1.0 / (1.0 + math.exp((a * LOGISTIC) * (b - th)))
                rows.append(p)
            for L in range(nlev):
                p = rows[L]
                p[1] = 1.0 - p[2]
                if m != 2:
                    for j in range(2, m):
                        p[j] = p[j] - p[j + 1]
            P.append(rows)
        self.PROB = P
        E = []
        if self.IVARY != 1:
            for N in range(self.NPAT):
                e = 0.0
                for L in range(nlev):
                    t = W[0][L] + W[1][L]
                    for i in range(n):
                        t = t * P[i][L][self.IPAT[N][i]]
                    e = t * self.NCASES + e
                E.append(e)
        else:
            for N in range(self.NPAT):
                k = N
                e = 0.0
                for L in range(nlev):
                    t = W[0][L] + W[1][L]
                    q = 1.0 if k == 0 else ipow(P[0][L][2], k)
                    r = 1.0 if k == n else ipow(P[0][L][1], n - k)
                    t = (t * q) * r
                    e = (t * self.NCOMB[N]) * self.NCASES + e
                E.append(e)
        self.EXPF = E
        g = 0.0
        for o, e in zip(self.OBSF, E):
            if o >= TINY:
                g = g + (o + o) * math.log(o / e)
        self.GSQ = g


# ---------------------------------------------------------------------------
# The report
# ---------------------------------------------------------------------------

class Report:
    def __init__(self, case, flag):
        self.c = case
        self.flag = flag
        self.lines = []
        self.ties = []          # printed values that sit on a rounding boundary

    def add(self, text):
        self.lines.append(text)

    def fix(self, x, w, d, what):
        if near_tie(x, d):
            self.ties.append("%s = %r (fix %d.%d)" % (what, x, w, d))
        return fmt_fix(x, w, d)

    def build(self):
        self.header()
        self.fit()
        self.estimates()
        if self.c.IFREQ == 1:
            self.frequencies()
        if self.c.IACCUR != 0:
            self.accuracy()
        return self.lines

    def header(self):
        c = self.c
        for t in ["RPSE -- Rater Panel Scaling Estimator", "Version 1.0", "", "",
                  "TITLE:  " + c.TITLE, "", "", "1. DESIGN INFORMATION", ""]:
            self.add(t)
        self.add("   Number of items or raters:        " + fmt_int(c.NITEMS, 6))
        self.add("   Number of response levels:        " + fmt_int(c.MC, 6))
        self.add("   Number of latent trait levels:    " + fmt_int(c.NLEV, 6))
        self.add("   Number of latent distributions:   " + fmt_int(c.NDIST, 6))
        self.add("   Number of cases:                  " + fmt_int(math.trunc(c.NCASES), 6))
        self.add("   Number of response patterns:      " + fmt_int(c.NPAT, 6))
        self.add("")
        self.add("   Options:")
        self.add("")
        if c.IPREV == 1:
            self.add("   Use previous start values     ")
        if c.IVARY == 1:
            self.add("   Varying panel data            ")
        elif c.INDEXD == 1:
            self.add("   Indexed frequency table       ")
        else:
            self.add("   Full data table input         ")
        if c.IOGIVE == 1:
            self.add("   Normal ogive                  ")
        elif c.IOGIVE == 2:
            self.add("   Normal approximation ogive    ")
        elif c.IOGIVE == 3:
            self.add("   Logistic ogive                ")
        if c.IEME == 1:
            self.add("   EME restriction               ")
        if c.IACCUR == 1:
            self.add("   Rating accuracy indices       ")

    def fit(self):
        c = self.c
        ll = 0.0
        for o, e in zip(c.OBSF, c.EXPF):
            if o > TINY:
                ll = ll + o * math.log(e / c.NCASES)
        x2 = 0.0
        se = 0.0
        for o, e in zip(c.OBSF, c.EXPF):
            x2 = x2 + (o - e) * (o - e) / e
            se = se + e
        x2 = x2 + (c.NCASES - se)
        aic = -2.0 * ll + 2.0 * c.NPAR
        sbc = -2.0 * ll + c.NPAR * math.log(c.NCASES)
        df = c.NCELL - c.NPAR - 1
        self.LL, self.X2, self.SE, self.AIC, self.SBC, self.DF = ll, x2, se, aic, sbc, df
        g = c.GSQ
        for t in ["", "", "2. FIT STATISTICS", ""]:
            self.add(t)
        self.add("   Likelihood ratio chi-square:      " + self.fix(g, 9, 2, "GSQ")
                 + self.fix(g, 20, 6, "GSQ"))
        self.add("   Pearson chi-square:               " + self.fix(x2, 9, 2, "X2")
                 + self.fix(x2, 20, 6, "X2"))
        self.add("   Number of estimated parameters:   " + fmt_int(c.NPAR, 6))
        self.add("   Degrees of freedom:               " + fmt_int(df, 6))
        self.add("")
        if df > 0:
            self.add("   Pearson chi-square / df:          " + self.fix(x2 / df, 9, 2, "X2/DF"))
        self.add("   Log-likelihood:                   " + self.fix(ll, 7, 0, "LL")
                 + self.fix(ll, 22, 6, "LL"))
        self.add("   AIC:                              " + self.fix(aic, 7, 0, "AIC")
                 + self.fix(aic, 22, 6, "AIC"))
        self.add("   Schwarz index:                    " + self.fix(sbc, 7, 0, "SBC")
                 + self.fix(sbc, 22, 6, "SBC"))
        self.add("")
        self.add("   STEPIT iterations:                " + fmt_int(c.NITER, 6))
        if self.flag == 1:
            self.add("   Convergence achieved")
        elif self.flag == 0:
            self.add("   Convergence not reached")

    def estimates(self):
        c = self.c
        prev, mu, sd = c.PREV, c.XMU, c.XSD
        M = prev[1] * mu[1] + prev[0] * mu[0]
        W = prev[1] * ipow(sd[1], 2) + prev[0] * ipow(sd[0], 2)
        B = prev[1] * ipow(mu[1] - M, 2) + prev[0] * ipow(mu[0] - M, 2)
        V = B + W
        self.M, self.W, self.B, self.V = M, W, B, V
        for t in ["", "", "3. PARAMETER ESTIMATES", "", "   a. Latent distribution parameters   ",
                  "", "      Distri-      Preva-               Standard  ",
                  "      bibution     lence       Mean     deviation ",
                  "      --------    -------    --------   --------- "]:
            self.add(t)
        for d in range(2):
            self.add(" " + fmt_int(d + 1, 9) + "  " + self.fix(prev[d], 12, 3, "PREV")
                     + self.fix(mu[d], 12, 3, "XMU") + self.fix(sd[d], 11, 3, "XSD"))
        self.add("")
        self.add("      Difference between means:" + self.fix(2.0 * c.HDIFF, 9, 3, "2*HDIFF"))
        self.add("      Latent trait variance:   " + self.fix(V, 9, 3, "V"))
        for t in ["", "", "   b. Measurement error parameter(s) ", "",
                  "                          Measure-   Latent ",
                  "      Item/     Slope     ment       corre- ",
                  "      rater    (alpha)    error      lation " + "     Rho2",
                  "      -----    -------    -------    ------ " + "    ------                   "]:
            self.add(t)
        for i in range(c.NSLOPE):
            a = c.SLOPE[i]
            E = 1.0 / ipow(a, 2)
            R = math.sqrt(V / (V + E))
            R2 = math.sqrt(1.0 / (1.0 + E))
            fields = (self.fix(1.0 / a, 11, 3, "1/SLOPE") + self.fix(R, 11, 3, "R")
                      + self.fix(R2, 11, 3, "R2"))
            if c.NSLOPE > 1:
                self.add(" " + fmt_int(i + 1, 9) + self.fix(a, 11, 3, "SLOPE") + fields)
            else:
                self.add("       " + "all " + self.fix(a, 10, 3, "SLOPE") + fields)
        for t in ["", "", "   c. Threshold parameters     ", "",
                  "      Item/      Rating                ",
                  "      rater      level      Threshold  " + "    Label",
                  "      -----      ------      --------  " + "    -------------------------"]:
            self.add(t)
        for i in range(c.NTHR):
            for k in range(2, c.MC + 1):
                b = self.fix(c.THRESH[i][k], 15, 3, "THRESH")
                if c.IVARY != 1:
                    self.add(" " + fmt_int(i + 1, 9) + fmt_int(k, 11) + b)
                else:
                    self.add("       " + "all" + fmt_int(k, 10) + b)
        if c.MC > 2:
            self.add("")
            for i in range(c.NITEMS):
                t = 0.0
                for k in range(2, c.MC + 1):
                    t = t + c.THRESH[i][k] / (c.MC - 1)
                t_alt = 0.0
                for k in range(2, c.MC + 1):
                    t_alt = t_alt + c.THRESH[i][k]
                t_alt = t_alt / (c.MC - 1)
                if fmt_fix(t, 14, 3) != fmt_fix(t_alt, 14, 3):
                    self.ties.append("mean threshold %d depends on the order of the sum" % (i + 1))
                self.add(" " + fmt_int(i + 1, 9) + " " * 8 + "mean" + self.fix(t, 14, 3, "T"))

    def frequencies(self):
        c = self.c
        for t in ["", "", "4. OBSERVED/EXPECTED FREQUENCIES ", "",
                  "             Observed       Expected     ",
                  "   Cell      frequency      frequency    " + "        Rating Pattern    ",
                  "   -----     ---------      ---------    " + "     -------------------- "]:
            self.add(t)
        for i in range(c.NPAT):
            row = (" " + fmt_int(i + 1, 6) + " " + self.fix(c.OBSF[i], 16, 8, "OBSF")
                   + self.fix(c.EXPF[i], 16, 8, "EXPF") + " " * 11)
            if c.IVARY != 1:
                row += "".join(fmt_int(l, 2) for l in c.IPAT[i])
            else:
                row += fmt_int(i, 2) + " positive ratings"
            self.add(row)
        self.add("")
        self.add("   Total observed frequency        " + self.fix(c.NCASES, 12, 3, "NCASES"))
        self.add("   Total expected frequency        " + self.fix(self.SE, 12, 3, "SE"))

    def five(self, se, sp, pvp, pvn, pc, last_width):
        return (self.fix(se, 8, 3, "Se") + self.fix(sp, 8, 3, "Sp") + self.fix(pvp, 8, 3, "Pv+")
                + self.fix(pvn, 8, 3, "Pv-") + self.fix(pc, last_width, 3, "PC"))

    def accuracy(self):
        c = self.c
        W, prev = c.WGT, c.PREV
        for t in ["", "", "5. RATING ACCURACY", "", "   a.  Accuracy indices"]:
            self.add(t)
        for cut in range(2, c.MC + 1):
            self.add("")
            self.add("")
            self.add("   Positive levels:" + "".join(fmt_int(l, 3) for l in range(cut, c.MC + 1)))
            self.add("   Negative levels:" + "".join(fmt_int(l, 3) for l in range(1, cut)))
            self.add(" " * 77)
            self.add("   Item/ " + " " * 56 + "percent       ")
            self.add("   rater     Name                  Se      Sp      Pv+  "
                     + "   Pv-   correct       ")
            self.add("   -----  --------------------   -----   -----   -----  "
                     + " -----   -------       ")
            sums = [0.0] * 5
            for i in range(c.NTHR):
                tp = tn = pos = neg = 0.0
                for L in range(c.NLEV):
                    p = c.PROB[i][L]
                    pp = 0.0
                    for j in range(cut, c.MC + 1):
                        pp = pp + p[j]
                    pn = 0.0
                    for j in range(1, cut):
                        pn = pn + p[j]
                    tp = tp + W[1][L] * pp
                    tn = tn + W[0][L] * pn
                    pos = pos + (W[0][L] + W[1][L]) * pp
                    neg = neg + (W[0][L] + W[1][L]) * pn
                se, sp = tp / prev[1], tn / prev[0]
                idx = [se, sp, tp / pos, tn / neg, prev[1] * se + prev[0] * sp]
                for k in range(5):
                    sums[k] = sums[k] + idx[k]
                if c.NTHR > 1:
                    self.add(" " + fmt_int(i + 1, 5) + " " * 24 + self.five(*idx, 9))
                else:
                    self.add(" " + "   all" + " " * 23 + self.five(*idx, 9))
            if c.NTHR != 1:
                self.add("")
                self.add(" " + "  mean" + " " * 23
                         + self.five(*[s / c.NITEMS for s in sums], 9))
        if c.IVARY == 1 and c.IACCUR == -999:
            self.decision_rules()
        if c.IVARY == 1:
            self.unanimous()

    def decision_rules(self):
        c = self.c
        N, W, prev = c.NITEMS, c.WGT, c.PREV
        F = [[0.0, 0.0] for _ in range(N + 1)]
        for k in range(N + 1):
            for d in range(2):
                s = 0.0
                for L in range(c.NLEV):
                    p = c.PROB[0][L][2]
                    q = c.PROB[0][L][1]
                    s = s + W[d][L] * ipow(p, k) * ipow(q, N - k)
                F[k][d] = c.NCOMB[k] * s
        for t in ["", "",
                  "   b. Accuracy of decision rules that require various" + " numbers of positive",
                  "      ratings to classify a case " + "positive, given a panel of size "
                  + fmt_int(N, 2),
                  "",
                  "      Required                                            ",
                  "      number of                                           " + "  ROC ",
                  "      positive                                    percent " + "  curve",
                  "      ratings       Se      Sp     Pv+     Pv-    correct " + "  area",
                  "      ---------   -----   -----   -----   -----   ------- " + "  -----"]:
            self.add(t)
        self.add(" " * 5 + fmt_int(0, 5) + " " * 5 + self.five(1.0, 0.0, prev[1], 0.0, prev[1], 8))
        tn = fn = 0.0
        for r in range(1, N + 2):
            tn = tn + F[r - 1][0]
            fn = fn + F[r - 1][1]
            fp = prev[0] - tn
            tp = prev[1] - fn
            se, sp = tp / prev[1], tn / prev[0]
            pvp = tp / (tp + fp) if r <= N else 0.0
            pvn = tn / (tn + fn)
            pc = prev[1] * se + prev[0] * sp
            self.add(" " * 5 + fmt_int(r, 5) + " " * 5 + self.five(se, sp, pvp, pvn, pc, 8))

    def unanimous(self):
        c = self.c
        N, W, prev = c.NITEMS, c.WGT, c.PREV
        for t in ["", "",
                  "   " + "b. Accuracy of unanimous positive ratings given "
                  + "panels of various sizes",
                  "",
                  " " * 60 + "ROC  ",
                  "   " + "   Panel                                       percent   " + "curve",
                  "   " + "   size          Se      Sp     Pv+     Pv-    correct   " + "area ",
                  "   " + "   -----       -----   -----   -----   -----   -------   " + "-----"]:
            self.add(t)
        for s in range(1, N + 1):
            tp = tn = pos = neg = 0.0
            for L in range(c.NLEV):
                ps = ipow(c.PROB[0][L][2], s)
                tp = tp + W[1][L] * ps
                tn = tn + W[0][L] * (1.0 - ps)
                pos = pos + (W[0][L] + W[1][L]) * ps
                neg = neg + (W[0][L] + W[1][L]) * (1.0 - ps)
            se, sp = tp / prev[1], tn / prev[0]
            self.add(" " * 5 + fmt_int(s, 5) + " " * 5
                     + self.five(se, sp, tp / pos, tn / neg, prev[1] * se + prev[0] * sp, 9))


# ---------------------------------------------------------------------------
# Comparison
# ---------------------------------------------------------------------------

class Checker:
    def __init__(self, name):
        self.name = name
        self.failures = []
        self.notes = []

    def fail(self, text):
        self.failures.append(text)

    def compare(self, what, expected_lines, actual_bytes):
        want = "".join(l + CRLF for l in expected_lines).encode("latin-1")
        if want == actual_bytes:
            return True
        got = actual_bytes.decode("latin-1").split("\n")
        for n, line in enumerate(expected_lines):
            g = got[n] if n < len(got) else None
            if g is None or g != line + "\r":
                self.fail("%s line %d differs\n  checker: %r\n  program: %r"
                          % (what, n + 1, line + "\r\n", None if g is None else g + "\n"))
                return False
        self.fail("%s has %d lines beyond the %d expected"
                  % (what, len(got) - 1 - len(expected_lines), len(expected_lines)))
        return False


def check_case(case_dir, actual_dir, xhex_path):
    chk = Checker(case_dir.name)
    case = Case(case_dir, xhex_path)
    status = int((actual_dir / "status.txt").read_text().split()[0])
    if status not in (0, 2):
        chk.fail("exit status %d is neither 0 (converged) nor 2 (evaluation limit)" % status)
        return chk
    flag = 1 if status == 0 else 0

    # Held parameters keep their start values exactly.
    for k in set(i for i in case.IFIX if 0 < i <= case.NV):
        if case.X[k - 1] != case.START[k - 1]:
            chk.fail("held parameter %d is %r, its start value %r" % (k, case.X[k - 1],
                                                                      case.START[k - 1]))
    final_x = case.X
    first = []
    for point in case.first_points():
        case.X = point
        case.evaluate()
        first.append(fmt_fix(case.GSQ, 16, 8))
    case.X = final_x
    case.evaluate()
    if case.GSQ_PROGRAM is not None and case.GSQ_PROGRAM != case.GSQ:
        chk.fail("G2 at X: checker %s, program %s" % (case.GSQ.hex(), case.GSQ_PROGRAM.hex()))

    # Console: " BEGIN", one line per evaluation, the convergence line.
    console = (actual_dir / "console.txt").read_bytes().decode("latin-1")
    if not console.endswith(CRLF):
        chk.fail("console.txt does not end with CR LF")
    clines = console.split(CRLF)[:-1]
    if not clines or clines[0] != " BEGIN":
        chk.fail("console line 1 is not ' BEGIN'")
    evals = []
    conv_at = None
    for n, line in enumerate(clines[1:], start=2):
        if line.strip() == "Convergence achieved":
            if line != "  Convergence achieved":
                chk.fail("console line %d is %r; the line is a blank and the text "
                         "' Convergence achieved', so it starts with two blanks" % (n, line))
            if conv_at is not None:
                chk.fail("second convergence line at console line %d" % n)
            conv_at = len(evals)
            continue
        ok = (len(line) == 27 and line[0] == " " and line[6:11] == "     "
              and line[1:6].strip().isdigit())
        if ok:
            count = int(line[1:6])
            field = line[11:27]
            ok = fmt_int(count, 5) == line[1:6] and (
                field == "*" * 16 or fmt_fix(float(field), 16, 8) == field)
        if not ok:
            chk.fail("console line %d is no evaluation line: %r" % (n, line))
            break
        if count != len(evals) + 1:
            chk.fail("console line %d counts %d, expected %d" % (n, count, len(evals) + 1))
            break
        evals.append(field)
    case.NITER = len(evals)
    for k, want in enumerate(first):
        if k < len(evals) and evals[k] != want:
            chk.fail("evaluation %d shows %r, the checker computes %r at the %s"
                     % (k + 1, evals[k], want, "start point" if k == 0 else "first trial"))
    g_field = fmt_fix(case.GSQ, 16, 8)
    if evals and evals[-1] != g_field:
        chk.fail("last evaluation line shows %r, G2 at X is %r" % (evals[-1], g_field))
    if flag == 1:
        if conv_at != case.NITER - 1:
            chk.fail("the convergence line must stand right before the last evaluation line")
        # BEST is the lowest value of the search; the converged point has it.
        numeric = [float(v) for v in evals if v.strip("*")]
        if fmt_fix(min(numeric), 16, 8) != g_field:
            chk.fail("the lowest evaluation %r is not G2 at X %r"
                     % (fmt_fix(min(numeric), 16, 8), g_field))
        if evals[:-1].count(g_field) < 1:
            chk.fail("G2 at X never appears during the search")
    else:
        if conv_at is not None:
            chk.fail("convergence line in a run stopped at the limit")
        if case.NITER != max(case.MAXFN, 1):
            chk.fail("stopped after %d evaluations, the limit is %d" % (case.NITER, case.MAXFN))

    # The report.
    rep = Report(case, flag)
    lines = rep.build()
    chk.compare("OUTPUT.RPS", lines, (actual_dir / "OUTPUT.RPS").read_bytes())
    for t in rep.ties:
        chk.notes.append("value on a rounding boundary (order-sensitive): " + t)

    # START.RPS: X rounded to 10 decimals in 20 columns.
    chk.compare("START.RPS", [fmt_fix(x, 20, 10) for x in case.X],
                (actual_dir / "START.RPS").read_bytes())

    # step.out.
    trace = ["  "]
    if flag == 1:
        ncall = case.NITER - 1
        block = ["", " "]
        xs = [" " + fmt_exp(x, 16, 9) for x in case.X]
        for k in range(0, len(xs), 7):
            block.append("".join(xs[k:k + 7]))
        block += ["", "CHISQ =  " + fmt_fix(case.GSQ, 10, 8)]
        trace += [" " + fmt_int(ncall, 5) + " FUNCTION COMPUTATIONS"] * 2 + block + block
    chk.compare("step.out", trace, (actual_dir / "step.out").read_bytes())

    chk.notes.append("NITER %d, G2 %.8f, X2 %.6f, LL %.6f, DF %d, lines %d"
                     % (case.NITER, case.GSQ, rep.X2, rep.LL, rep.DF, len(lines)))
    return chk


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("cases", nargs="+", type=Path)
    ap.add_argument("--actual", type=Path)
    ap.add_argument("--xhex", type=Path)
    args = ap.parse_args()
    bad = 0
    for case_dir in args.cases:
        actual = args.actual or case_dir / "expected"
        xhex = args.xhex or case_dir / "expected" / "X.hex"
        try:
            chk = check_case(case_dir, actual, xhex)
        except (CheckError, OSError, ValueError) as e:
            print("%s: cannot check: %s" % (case_dir.name, e))
            bad += 1
            continue
        for n in chk.notes:
            print("%s: %s" % (chk.name, n))
        for f in chk.failures:
            print("%s: FAIL %s" % (chk.name, f))
        print("%s: %s" % (chk.name, "ok" if not chk.failures else "%d failures" % len(chk.failures)))
        bad += bool(chk.failures)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
