#!/usr/bin/env python3
"""Writes the manual page rpse.1 from the program's own help: what
`rpse --help` and `rpse import --help` print (the one text of the options),
turned into roff for man(7), with plain line ends.

Usage: scripts/help_to_man.py RPSE OUT.1

The help is read as it is laid out: a usage block, paragraphs, headings
(a line at the left ending with ":"), and under them entries "  TERM  TEXT"
whose text goes on in lines indented to the text's column; indented lines
that no such text follows are examples, set as they are.
"""
import re
import subprocess
import sys


def text_of(rpse, *args):
    out = subprocess.run([rpse, *args], check=True, capture_output=True).stdout
    return out.decode("utf-8").replace("\r\n", "\n").replace("\r", "")


def roff(text):
    """Text for roff: backslashes and minus signs escaped, and no line that
    starts with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def blocks(lines):
    """The lines split at blank lines."""
    block = []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []
    if block:
        yield block


ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")


def body(lines, heading_macro):
    """The roff of help text after its usage lines."""
    out = []
    for block in blocks(lines):
        k = 0
        while k < len(block):
            line = block[k]
            if not line.startswith(" "):
                if line.endswith(":") and len(line) < 60:
                    out += [f"{heading_macro} \"{roff(line[:-1])}\""]
                    k += 1
                    continue
                # A paragraph: its lines up to the next indented one.
                start = k
                while k < len(block) and not block[k].startswith(" "):
                    k += 1
                out += [".PP"] + [roff(x) for x in block[start:k]]
                continue
            m = ENTRY.match(line)
            following = block[k + 1] if k + 1 < len(block) else ""
            goes_on = following.startswith(" " * 8)
            if m and (m.group(2) or goes_on):
                term, text = m.group(1), [m.group(2)] if m.group(2) else []
                # A term as wide as its column leaves one space before its text:
                # the text starts at the column of the lines that go on.
                column = len(following) - len(following.lstrip())
                if goes_on and len(line) > column and line[column - 1] == " ":
                    term, text = line[:column].strip(), [line[column:].strip()]
                k += 1
                while k < len(block) and block[k].startswith(" " * 8):
                    text.append(block[k].strip())
                    k += 1
                out += [".TP", f"\\fB{roff(term)}\\fR"] + [roff(t) for t in text]
                continue
            # Examples: set line for line.
            start = k
            while k < len(block) and block[k].startswith(" ") and not (
                    ENTRY.match(block[k]) and ENTRY.match(block[k]).group(2)):
                k += 1
            out += [".PP", ".nf", ".RS 4"] + [roff(x.strip()) for x in block[start:k]]
            out += [".RE", ".fi"]
    return out


def split_usage(text):
    """The usage lines (the first block) and the rest."""
    lines = text.split("\n")
    end = lines.index("") if "" in lines else len(lines)
    return [x.replace("usage: ", "", 1).strip() for x in lines[:end]], lines[end:]


def main():
    rpse, target = sys.argv[1], sys.argv[2]
    version = text_of(rpse, "--version").strip()
    usage, rest = split_usage(text_of(rpse, "--help"))
    import_usage, import_rest = split_usage(text_of(rpse, "import", "--help"))
    page = [
        ".\\\" The manual page of rpse, made from its --help when the program is built.",
        f".TH RPSE 1 \"\" \"{roff(version)}\" \"User Commands\"",
        ".\\\" Names of files and options are not broken across lines.",
        ".nh",
        ".ad l",
        ".SH NAME",
        "rpse \\- latent\\-trait analysis of rating data",
        ".SH SYNOPSIS",
    ]
    for k, u in enumerate(usage):
        page += ([] if k == 0 else [".br"]) + [f"\\fB{roff(u)}\\fR"]
    page += [".SH DESCRIPTION"] + body(rest, ".SS")
    page += [".SH \"RPSE IMPORT\""]
    for k, u in enumerate(import_usage):
        page += ([] if k == 0 else [".br"]) + [f"\\fB{roff(u)}\\fR"]
    page += body(import_rest, ".SS")
    text = "\n".join(page) + "\n"
    with open(target, "w", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
