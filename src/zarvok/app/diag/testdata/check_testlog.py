"""Independent reader of test-log files, used by the tests.

  check_testlog.py lines FILE       every line is one compact JSON object ending in a line feed; prints, as
                                    JSON, the list of each line's keys in file order
  check_testlog.py gzip FILE ORIG   FILE is one gzip member without name or time whose content is ORIG's bytes
"""
import gzip
import json
import sys


def compact(text):
    in_string = escaped = False
    for c in text:
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in " \t\n\r":
            return False
    return True


def check_lines(path):
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        raise ValueError("last line has no line feed")
    if b"\r" in data:
        raise ValueError("carriage return in file")
    out = []
    for raw in data.split(b"\n")[:-1]:
        if len(raw) + 1 > 16384:
            raise ValueError("line of %d bytes" % (len(raw) + 1))
        text = raw.decode("utf-8")
        value = json.loads(text, object_pairs_hook=lambda items: items)
        if not isinstance(value, list) or (value and not isinstance(value[0], tuple)):
            raise ValueError("line is not an object: %r" % text[:80])
        keys = [k for k, _ in value]
        if len(keys) != len(set(keys)):
            raise ValueError("duplicate key in %r" % keys)
        if not compact(text):
            raise ValueError("white space outside strings: %r" % text[:80])
        out.append(keys)
    print(json.dumps(out))


def check_gzip(path, original):
    data = open(path, "rb").read()
    if data[:10] != b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff":
        raise ValueError("header %r" % data[:10])
    plain = gzip.decompress(data)
    if plain != open(original, "rb").read():
        raise ValueError("content differs")
    print("ok")


if __name__ == "__main__":
    if sys.argv[1] == "lines":
        check_lines(sys.argv[2])
    elif sys.argv[1] == "gzip":
        check_gzip(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown mode")
