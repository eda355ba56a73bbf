"""Reads INI files with the standard library's parser and prints what it found as JSON.

Usage: ini_oracle.py FILE...  ->  {"FILE": {"section": {"key": "value"}}, ...}
A file the parser refuses maps to {"error": "..."}. Keys keep their case; DEFAULT keys show in every section.
"""
import configparser
import json
import sys

out = {}
for path in sys.argv[1:]:
    parser = configparser.RawConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    try:
        with open(path, encoding="utf-8-sig") as f:
            parser.read_file(f)
    except configparser.Error as e:
        out[path] = {"error": str(e)}
        continue
    out[path] = {name: dict(parser.items(name)) for name in parser.sections()}
json.dump(out, sys.stdout)
