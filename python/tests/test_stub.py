"""The type stub against the built module: stubtest checks that the names match; this checks
what stubtest cannot see in an extension, the parameter names of every function."""

import ast
import re
from pathlib import Path

import corvane._core as core

STUB = Path(core.__file__).with_name("_core.pyi")


def stub_functions():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, node, getattr(core, node.name)
        elif isinstance(node, ast.ClassDef):
            cls = getattr(core, node.name)
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name != "__init__":
                    yield f"{node.name}.{item.name}", item, getattr(cls, item.name)


def runtime_parameters(obj):
    signature = obj.__doc__.splitlines()[0]
    inside = re.match(r"\w+\((.*)\) ->", signature).group(1)
    return [p.split(":")[0].strip() for p in inside.split(",") if p.strip()]


def test_every_stub_function_has_the_modules_parameters():
    checked = 0
    for name, node, obj in stub_functions():
        if isinstance(obj, property):
            continue
        stub = [a.arg for a in node.args.args]
        assert stub == runtime_parameters(obj), name
        checked += 1
    assert checked > 0
