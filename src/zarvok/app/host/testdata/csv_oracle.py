"""Writes rows of cells with the standard library's CSV writer, as the statistics sheet should read.

Reads a JSON list of rows (each a list of texts) on standard input; writes the CSV bytes to standard output.
"""
import csv
import json
import sys

rows = json.load(sys.stdin)
out = open(sys.stdout.fileno(), "w", encoding="utf-8", newline="", closefd=False)
writer = csv.writer(out, lineterminator="\r\n")
writer.writerows(rows)
out.flush()
