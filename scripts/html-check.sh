#!/usr/bin/env bash
# The page of --html in a real browser: imports the pathologists' table of
# ratings (so that the raters have names), fits it with --html, opens the
# page in headless Chromium three times (a screenshot at laptop size, the
# DOM as the browser built it, and the page printed to PDF) and checks that
# the browser shows the title, G², a rater's name and a warning of the run,
# that it reported no error on its console, and that the screenshot and the
# PDF were made. A page with a blocked load is opened first, to show that
# this browser's console errors are seen at all. Fails (never skips) when
# Chromium is missing.
# Usage: scripts/html-check.sh [RPSE [FOLDER]]   (default: build/rpse, a
# temporary folder); the screenshot, the PDF and (with pdftoppm) its first
# page as PNG stay in FOLDER for a person to look at.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rpse="$(realpath -m "${1:-$root/build/rpse}")"
work="$(realpath -m "${2:-$(mktemp -d)}")"
fail() {
  echo "html-check: FAILED: $*" >&2
  exit 1
}
command -v chromium >/dev/null || fail "chromium is not installed (scripts/deps.sh installs it)"
[ -x "$rpse" ] || fail "no program at $rpse"
rm -rf "$work/case"
mkdir -p "$work/case"
cd "$work"

# The browser without a profile of the user, a sandbox (which needs a user
# namespace that containers rarely give) or a GPU; its log on stderr.
browse() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 "$@"
}
# The messages of the page's console, and the errors of the renderer, in a
# log of the browser.
console_errors() {
  grep -E ':CONSOLE[:(]|Uncaught|:ERROR:[^]]*(blink|renderer|content/)' "$1" || true
}

echo "== a page with a blocked load: its console error must be seen"
printf '%s\n' '<!DOCTYPE html><html><head><meta charset="utf-8">' \
  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">" \
  '<title>canary</title></head><body><img src="http://127.0.0.1:9/none.png"></body></html>' \
  >canary.html
browse --dump-dom "file://$work/canary.html" >canary.dom 2>canary.log || fail "chromium did not run (canary.log)"
[ -n "$(console_errors canary.log)" ] || fail "the browser's console errors are not in its log"

echo "== the case: the pathologists' table imported, fitted with --html"
"$rpse" import "$root/examples/pathologists-raw/ratings.csv" -C case >import.log 2>&1
"$rpse" -C case --quiet --starts 2 --jobs 2 --html case/page.html --json case/results.json 2>run.log ||
  [ $? -eq 2 ] || fail "rpse ended in an error: $(cat run.log)"
[ -s case/page.html ] || fail "no page written"
page="file://$work/case/page.html"

echo "== the page in the browser"
rm -f shot.png page.pdf
browse --screenshot="$work/shot.png" --window-size=1366,900 "$page" >/dev/null 2>shot.log ||
  fail "chromium failed on the screenshot (shot.log)"
browse --dump-dom "$page" >page.dom 2>dom.log || fail "chromium failed on the DOM (dom.log)"
browse --print-to-pdf="$work/page.pdf" "$page" >/dev/null 2>pdf.log ||
  fail "chromium failed on the print (pdf.log)"

# What the browser shows: the title, G² with the fit's value, a rater's
# name, the first warning of the run, and both sections' figures.
python3 - "$work" <<'EOF' || fail "the page's text"
import html, json, sys
work = sys.argv[1]
dom = open(f"{work}/page.dom", encoding="utf-8").read()
results = json.load(open(f"{work}/case/results.json", encoding="utf-8"))
problems = []
def expect(text, what):
    if text not in dom:
        problems.append(f"{what} not in the page: {text!r}")
title = results["design"]["title"]
expect(f"<title>{html.escape(title, quote=False)} \u2014 rpse</title>", "the title")
expect(f"<h1>{html.escape(title, quote=False)}</h1>", "the heading")
expect("G\u00b2 (likelihood ratio)", "G\u00b2")
expect(f"{results['fit']['g2']:.4f}", "the value of G\u00b2")
expect(html.escape(results["raters"]["names"][0], quote=False), "a rater's name")
if not results["warnings"]:
    problems.append("the run gave no warning to look for")
else:
    expect(html.escape(results["warnings"][0], quote=False), "the first warning")
expect('id="figure1-', "the figure's prefixed ids")
expect("Distinct optima", "the optima of --starts")
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
EOF

for log in shot.log dom.log pdf.log; do
  errors="$(console_errors "$log")"
  [ -z "$errors" ] || fail "the browser reported errors ($log): $errors"
done
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG screenshot"
[ "$(head -c 5 page.pdf)" = "%PDF-" ] || fail "no PDF of the printed page"
if command -v pdftoppm >/dev/null; then pdftoppm -r 60 -png -f 1 -l 1 page.pdf print; fi
echo "html-check: the page shows its title, G², a rater's name and a warning; no console error;"
echo "html-check: screenshot $work/shot.png, print $work/page.pdf"
