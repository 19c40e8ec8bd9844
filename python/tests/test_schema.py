"""The design's schema as users see it: the docs' key table, and the keys the parser takes."""

from pathlib import Path

import pytest

import corvane

DOCS = Path(__file__).resolve().parents[2] / "docs" / "parameters.md"


def key_table(keys) -> str:
    """The key table of docs/parameters.md, made from the schema."""
    def span(k):
        lo = None if k["min"] is None else f"{k['min']:g}"
        hi = None if k["max"] is None else f"{k['max']:g}"
        if lo is None and hi is None:
            return ""
        if hi is None:
            return ("> " if k["min_open"] else ">= ") + lo
        if lo is None:
            return ("< " if k["max_open"] else "<= ") + hi
        return ("(" if k["min_open"] else "[") + f"{lo}, {hi}" + (")" if k["max_open"] else "]")

    lines = ["| key | kind | unit | range | default | what it is |", "|---|---|---|---|---|---|"]
    for k in keys:
        kind = k["kind"] + (" list" if k["list"] else "")
        kind += ", over the span" if k["over_span"] else ""
        kind += f" ({', '.join(k['words'])})" if k["words"] else ""
        default = k["default"] or ("required" if k["required"] else "")
        lines.append(f"| `{k['path']}` | {kind} | {k['unit']} | {span(k)} | {default} | "
                     f"{k['description']} |")
    return "\n".join(lines) + "\n"


def documented(path: Path, name: str) -> str:
    """The block of `path` between its <!-- NAME: begin --> and <!-- NAME: end --> lines."""
    text = path.read_text()
    begin, end = f"<!-- {name}: begin -->\n", f"<!-- {name}: end -->"
    return text[text.index(begin) + len(begin):text.index(end)]


def test_the_docs_key_table_is_the_schema():
    expected = key_table(corvane.schema())
    assert documented(DOCS, "keys") == expected, \
        "docs/parameters.md's key table, as it should read:\n" + expected


def test_every_key_path_is_unique_and_its_group_is_there():
    paths = [k["path"] for k in corvane.schema()]
    assert len(paths) == len(set(paths))
    for path in paths:
        if "." in path:
            assert path.rsplit(".", 1)[0] in paths, path


@pytest.mark.parametrize("key, words", [
    ("blade.cont", "did you mean count"),
    ("edges.trailng", "did you mean trailing"),
    ("stacking.lena", "did you mean lean"),
])
def test_a_misspelt_key_is_refused_with_the_schemas_nearest(key, words):
    group, name = key.split(".")
    design = {"blade": {"count": 3}, group: {name: 1}} if group != "blade" else \
        {"blade": {"count": 3, name: 1}}
    with pytest.raises(corvane.DesignError, match=words):
        corvane.Blade(design)


BLADE_DOCS = Path(__file__).resolve().parents[2] / "docs" / "blade.md"


def figure_table(figures) -> str:
    """The figures table of docs/blade.md, made from corvane.figures()."""
    lines = ["| figure | metrics.csv column | unit | in | what it is |", "|---|---|---|---|---|"]
    for f in figures:
        where = ", ".join(w for w, on in (("metrics", f["measured"]), ("summary", f["summary"])) if on)
        lines.append(f"| `{f['key']}` | {f['column'] and '`' + f['column'] + '`'} | {f['unit']} | "
                     f"{where} | {f['title']} |")
    return "\n".join(lines) + "\n"


def test_the_docs_figure_table_is_the_layers():
    expected = figure_table(corvane.figures())
    assert documented(BLADE_DOCS, "figures") == expected, \
        "docs/blade.md's figure table, as it should read:\n" + expected
