#!/usr/bin/env python3
"""Measures the HTML reader on real pages against a reference reading.

For every page, the reference is Python's html.parser (convert_charrefs=True):
  - headings: the h1 to h6 start tags;
  - pre: the pre start tags;
  - text: the character data outside script and style, references decoded.
The reader's reading is the document that libskelvane_core decodes with the
HTML codec (C interface, loaded with ctypes):
  - headings: its "heading" elements; code blocks: its "codeblock" elements;
  - text: the "text" of its text, code and codeblock elements in document
    order, and the text of its svg and math islands ("rawHtml", whose
    source is read by the reference parser as the page is; the reference
    keeps the data of such islands as it keeps any other data).
Texts are compared by their characters that are not white space (space, tab,
line feed, vertical tab, form feed, carriage return): a page's text is equal
when those characters are the same, in the same order. For the others the
characters lost and added are counted as multisets (a character moved
elsewhere counts neither). Pages that are not UTF-8 are skipped and counted;
a page that the reader refuses counts as a decode failure and takes no part
in the other figures.

Usage:
  bench/html_pages.py --lib build/release/libskelvane_core.so [PATH ...]
      [--sample N] [--seed S] [--jobs J] [--show K]

PATH: HTML files, or folders searched for *.html and *.htm; without any, the
folders of installed documentation on this machine (DEFAULT_ROOTS). With
--sample N, N pages are drawn with the seed S (default 1) from two groups:
pages of generated Rust API references (rustdoc: the crate and source
folders under a doc/rust/html folder) and manuals (every other page: books,
Sphinx, texinfo, DocBook, Node and npm manuals, ...). Manuals make up to half
of the sample, all of them when they fit, and API pages the rest; the draw
depends only on the sorted list of paths. --show K
prints, for the first K pages of each group whose text differs, where it first
differs. The reference is that of the Python running the tool (3.11 here):
later versions of html.parser read some shapes differently.

The figures of the issue's measurement (about 20,000 pages):
  bench/html_pages.py --lib build/release/libskelvane_core.so --sample 20000 --seed 1 --jobs 4
"""

import argparse
import collections
import ctypes
import glob
import html.parser
import multiprocessing
import os
import random
import re
import sys
import time

DEFAULT_ROOTS = sorted(glob.glob("/root/.rustup/toolchains/*/share/doc/rust/html")) + [
    "/usr/share/doc",
    "/usr/share/gtk-doc",
    "/usr/share/gettext",
    "/usr/lib/node_modules",
    "/usr/lib/google-cloud-sdk",
    "/usr/libexec",
    "/root/.pyenv/versions",
]

# Folders of a rustdoc tree (below ".../doc/rust/html/") holding generated
# API pages; every other page is a manual.
RUSTDOC_API = {"core", "std", "alloc", "proc_macro", "test", "std_detect", "src"}

HTML_CODEC = 5
HEADINGS = {"h1", "h2", "h3", "h4", "h5", "h6"}
SPACE = re.compile(r"[ \t\n\v\f\r]+")


def non_space(text):
    return SPACE.sub("", text)


class Reference(html.parser.HTMLParser):
    """html.parser's reading of one page: heading and pre counts, text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings = 0
        self.pres = 0
        self.parts = []

    def _count(self, tag):
        if tag in HEADINGS:
            self.headings += 1
        elif tag == "pre":
            self.pres += 1

    def handle_starttag(self, tag, attrs):
        self._count(tag)

    def handle_startendtag(self, tag, attrs):
        self._count(tag)

    def handle_data(self, data):
        # Inside script and style the parser is in its raw-text mode.
        if self.cdata_elem is None:
            self.parts.append(data)

    @staticmethod
    def read(text):
        r = Reference()
        r.feed(text)
        r.close()
        return r.headings, r.pres, non_space("".join(r.parts))


class Reader:
    """The HTML reader of libskelvane_core through its C interface."""

    def __init__(self, lib_path):
        lib = ctypes.CDLL(lib_path)
        vp, sz, cp = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p
        lib.skelvane_decode.argtypes = [cp, sz, ctypes.c_int]
        lib.skelvane_decode.restype = vp
        lib.skelvane_document_free.argtypes = [vp]
        lib.skelvane_document_free.restype = None
        lib.skelvane_document_element_count.argtypes = [vp]
        lib.skelvane_document_element_count.restype = sz
        for name in ("skelvane_document_element_path", "skelvane_document_element_type"):
            getattr(lib, name).argtypes = [vp, sz]
            getattr(lib, name).restype = cp
        lib.skelvane_document_child.argtypes = [vp, cp, sz]
        lib.skelvane_document_child.restype = cp
        lib.skelvane_element_get_str.argtypes = [vp, cp, cp, ctypes.c_double]
        lib.skelvane_element_get_str.restype = cp
        self.lib = lib

    def read(self, data):
        """(headings, code blocks, text) of the page, or None when refused."""
        lib = self.lib
        doc = lib.skelvane_decode(data, len(data), HTML_CODEC)
        if not doc:
            return None
        try:
            path_at, type_at = lib.skelvane_document_element_path, lib.skelvane_document_element_type
            types = {}
            for i in range(lib.skelvane_document_element_count(doc)):
                types[path_at(doc, i)] = type_at(doc, i)
            counts = collections.Counter(types.values())
            child, get_str = lib.skelvane_document_child, lib.skelvane_element_get_str
            parts = []
            # Depth first, children in document order.
            stack = [b"/document"]
            while stack:
                parent = stack.pop()
                kids = []
                while True:
                    c = child(doc, parent, len(kids))
                    if c is None:
                        break
                    kids.append(c)
                stack.extend(reversed(kids))
                if parent == b"/document":
                    continue
                t = types.get(parent)
                if t in (b"text", b"code", b"codeblock", b"rawHtml"):
                    s = get_str(doc, parent, b"text", 0.0)
                    s = s.decode("utf-8", "surrogateescape") if s else ""
                    parts.append(Reference.read(s)[2] if t == b"rawHtml" else s)
            return counts[b"heading"], counts[b"codeblock"], non_space("".join(parts))
        finally:
            lib.skelvane_document_free(doc)


_reader = None


def _init(lib_path):
    global _reader
    _reader = Reader(lib_path)


def first_difference(a, b):
    lo, hi = 0, min(len(a), len(b))
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if a[:mid] == b[:mid]:
            lo = mid
        else:
            hi = mid - 1
    return lo


def measure(item):
    group, path = item
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return {"group": group, "path": path, "utf8": False}
    ref_h, ref_pre, ref_text = Reference.read(text)
    got = _reader.read(data)
    out = {"group": group, "path": path, "utf8": True, "refused": got is None,
           "ref_h": ref_h, "ref_pre": ref_pre}
    if got is None:
        return out
    h, code, got_text = got
    out.update(h=h, code=code, equal=got_text == ref_text, lost=0, added=0)
    if not out["equal"]:
        ref_c, got_c = collections.Counter(ref_text), collections.Counter(got_text)
        out["lost"] = sum((ref_c - got_c).values())
        out["added"] = sum((got_c - ref_c).values())
        at = first_difference(ref_text, got_text)
        out["where"] = (at, ref_text[max(0, at - 30):at + 40], got_text[max(0, at - 30):at + 40])
    return out


def group_of(path):
    parts = path.split(os.sep)
    for i in range(len(parts) - 3):
        if parts[i:i + 3] == ["doc", "rust", "html"]:
            return "rustdoc API" if i + 3 < len(parts) - 1 and parts[i + 3] in RUSTDOC_API else "manuals"
    return "manuals"


def collect(paths):
    found = set()
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs.sort()
                for f in files:
                    if f.endswith((".html", ".htm")):
                        full = os.path.join(root, f)
                        if os.path.isfile(full):
                            found.add(full)
        elif os.path.isfile(p):
            found.add(p)
    return sorted(found)


def sample(files, n, seed):
    rng = random.Random(seed)
    api = [f for f in files if group_of(f) == "rustdoc API"]
    manuals = [f for f in files if group_of(f) != "rustdoc API"]
    take_api = min(len(api), max(n // 2, n - len(manuals)))
    take_manuals = min(len(manuals), n - take_api)
    return sorted(rng.sample(manuals, take_manuals)) + sorted(rng.sample(api, take_api))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("paths", nargs="*", help="HTML files or folders (default: installed documentation)")
    ap.add_argument("--lib", required=True, help="libskelvane_core.so of a build")
    ap.add_argument("--sample", type=int, default=0, help="draw this many pages (0: all)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show", type=int, default=0,
                    help="print where the text of the first K differing pages of each group differs")
    args = ap.parse_args()

    started = time.time()
    files = collect(args.paths or DEFAULT_ROOTS)
    if args.sample:
        files = sample(files, args.sample, args.seed)
    items = [(group_of(f), f) for f in files]
    lib = os.path.abspath(args.lib)

    totals = collections.defaultdict(collections.Counter)
    shown = collections.defaultdict(list)
    with multiprocessing.Pool(args.jobs, initializer=_init, initargs=(lib,)) as pool:
        for r in pool.imap(measure, items, chunksize=8):
            for key in (r["group"], "all"):
                t = totals[key]
                t["pages"] += 1
                if not r["utf8"]:
                    t["not utf-8"] += 1
                    continue
                if r["refused"]:
                    t["refused"] += 1
                    continue
                t["read"] += 1
                for k in ("ref_h", "h", "ref_pre", "code", "lost", "added"):
                    t[k] += r[k]
                t["equal"] += r["equal"]
                t["pages losing"] += r["lost"] > 0
                t["pages adding"] += r["added"] > 0
            if "where" in r and len(shown[r["group"]]) < args.show:
                shown[r["group"]].append(r)

    for r in [r for g in sorted(shown) for r in shown[g]]:
        at, ref, got = r["where"]
        print(f"{r['path']}: differs at non-space character {at}\n  reference: {ref!r}\n  reader:    {got!r}")
    for key in ["all"] + sorted(k for k in totals if k != "all"):
        t = totals[key]
        print(f"== {key}")
        print(f"pages                      {t['pages']}  (not UTF-8, skipped: {t['not utf-8']};"
              f" decode failures: {t['refused']}; read: {t['read']})")
        print(f"headings                   reference {t['ref_h']}  reader {t['h']}")
        print(f"pre / code blocks          reference {t['ref_pre']}  reader {t['code']}")
        print(f"text equal                 {t['equal']} of {t['read']} pages")
        print(f"characters lost            {t['lost']}  (on {t['pages losing']} pages)")
        print(f"characters added           {t['added']}  (on {t['pages adding']} pages)")
    print(f"({time.time() - started:.0f} s; reference: html.parser of Python {sys.version.split()[0]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
