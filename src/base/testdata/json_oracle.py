#!/usr/bin/python3
"""Python's json module as an independent check of our Json reader and writer (standard library only).

  json_oracle.py generate SEED COUNT DOCS     writes COUNT random documents made by json.dumps
  json_oracle.py check DOCS REWRITTEN         checks our rewrites of those documents

Files hold frames "<byte length>\\n<bytes>\\n". REWRITTEN holds two frames per document: our compact text
with default options, then with ensure_ascii (or "ERROR: <message>" when our reader refused it). Each must
read back to the same tree (members in order, number texts unchanged) and be byte for byte what
json.dumps writes with compact separators.
"""
import json
import math
import random
import struct
import sys


def read_frames(path):
    with open(path, 'rb') as f:
        data = f.read()
    frames, pos = [], 0
    while pos < len(data):
        nl = data.index(b'\n', pos)
        n = int(data[pos:nl])
        frames.append(data[nl + 1:nl + 1 + n])
        pos = nl + 1 + n + 1
    return frames


def rand_char(r):
    k = r.random()
    if k < 0.5:
        return chr(r.randint(0x20, 0x7E))
    if k < 0.62:
        return r.choice('"\\/\b\f\n\r\t\x00\x01\x1f\x7f')
    if k < 0.75:
        return chr(r.randint(0x80, 0x7FF))
    if k < 0.88:
        return chr(r.choice([r.randint(0x800, 0xD7FF), r.randint(0xE000, 0xFFFF)]))
    return chr(r.randint(0x10000, 0x10FFFF))


def rand_string(r):
    return ''.join(rand_char(r) for _ in range(r.choice([0, 1, 2, 3, 8, 20])))


def rand_number(r):
    k = r.random()
    if k < 0.25:
        return r.randint(-1000, 1000)
    if k < 0.4:
        return r.randint(-2**64 - 5, 2**64 + 5)
    if k < 0.5:
        e = r.randint(19, 400)
        return r.randint(-10**e, 10**e)
    if k < 0.7:
        return r.uniform(-1e6, 1e6)
    if k < 0.8:
        return r.choice([0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e16, 1e-7, 0.1])
    while True:  # any finite double, from its bits
        d = struct.unpack('<d', r.getrandbits(64).to_bytes(8, 'little'))[0]
        if math.isfinite(d):
            return d


def rand_value(r, depth):
    if depth >= 7 or r.random() < 0.45:
        return r.choice([None, True, False, rand_number(r), rand_number(r), rand_string(r), rand_string(r)])
    if r.random() < 0.5:
        return [rand_value(r, depth + 1) for _ in range(r.randint(0, 6))]
    obj = {}
    for _ in range(r.randint(0, 6)):
        obj[rand_string(r)] = rand_value(r, depth + 1)
    keys = list(obj)
    r.shuffle(keys)
    return {k: obj[k] for k in keys}


def generate(seed, count, path):
    r = random.Random(seed)
    with open(path, 'wb') as f:
        for _ in range(count):
            value = rand_value(r, 0)
            indent = r.choice([None, None, None, 0, 1, '\t'])
            separators = r.choice([(',', ':'), (', ', ': '), (' ,', ' : ')]) if indent is None else None
            text = json.dumps(value, ensure_ascii=r.random() < 0.5, indent=indent, separators=separators)
            if r.random() < 0.2:
                text = r.choice([' ', '\n', '\t', '\r\n']) + text + r.choice(['', ' ', '\n'])
            data = text.encode('utf-8')
            f.write(b'%d\n' % len(data) + data + b'\n')


def exact(text):
    """Reads with every number kept as its text and every object as its list of members."""
    keep = lambda s: ('number', s)
    return json.loads(text, object_pairs_hook=lambda pairs: ('object', pairs), parse_float=keep, parse_int=keep)


def check(docs_path, rewritten_path):
    docs = read_frames(docs_path)
    ours = read_frames(rewritten_path)
    if len(ours) != 2 * len(docs):
        print(f'expected {2 * len(docs)} rewrites, found {len(ours)}')
        return 1
    failures = 0
    for i, doc in enumerate(docs):
        original = doc.decode('utf-8')
        for ensure_ascii, written in ((False, ours[2 * i]), (True, ours[2 * i + 1])):
            problem = None
            if written.startswith(b'ERROR: '):
                problem = 'our reader refused it: ' + written.decode('utf-8', 'replace')
            else:
                try:
                    text = written.decode('utf-8')
                    expected = json.dumps(json.loads(original), ensure_ascii=ensure_ascii, separators=(',', ':'))
                    if exact(text) != exact(original):
                        problem = 'reads back differently'
                    elif text != expected:
                        problem = 'differs from json.dumps: ' + repr(expected[:200])
                    elif ensure_ascii and not text.isascii():
                        problem = 'not ASCII with ensure_ascii'
                except ValueError as e:
                    problem = f'Python cannot read it: {e}'
            if problem:
                failures += 1
                if failures <= 5:
                    print(f'document {i} (ensure_ascii={ensure_ascii}): {problem}')
                    print('  original:', repr(original[:300]))
                    print('  ours:    ', repr(written[:300]))
    print(f'{len(docs)} documents, {failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == 'generate':
        generate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
