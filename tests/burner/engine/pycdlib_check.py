#!/usr/bin/python3
"""Reads a disc image with pycdlib and compares its views with the source folder it was built from.

usage: pycdlib_check.py IMAGE SOURCE_ROOT VIEW...   (VIEW: iso, joliet, udf)

The image's root must hold what SOURCE_ROOT holds. Every file of every view is read back in full and its
SHA-1 compared with the source file's. Joliet and UDF names are compared exactly (both are 16-bit Unicode:
characters outside the Basic Multilingual Plane read "_"; Joliet names are cut to 110 units before their
extension); ISO 9660 names are generated, so that view is compared by its shape (the same folders and the
same file contents in each).
Prints "OK" and exits 0 when every view matches, else prints the differences and exits 1.
"""
import hashlib
import os
import sys

import pycdlib


class HashSink:
    def __init__(self):
        self.hash = hashlib.sha1()
        self.size = 0

    def write(self, data):
        self.hash.update(data)
        self.size += len(data)
        return len(data)


def file_digest(path):
    h = hashlib.sha1()
    size = 0
    with open(path, 'rb') as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            h.update(chunk)
            size += len(chunk)
    return (size, h.hexdigest())


def host_tree(root):
    tree = {}
    for name in os.listdir(root):
        path = os.path.join(root, name)
        tree[name] = host_tree(path) if os.path.isdir(path) else file_digest(path)
    return tree


def ucs2_name(name):
    return ''.join('_' if ord(ch) > 0xFFFF else ch for ch in name)


def joliet_name(name):
    # Cut to 110 UTF-16 units in the middle: the extension (its last ".xxx" of at most 16 units) stays, and so
    # does the end of the name before it (from the first separator among its last 16 units, at most half of
    # it; else its last 8 units).
    units = ucs2_name(name)
    if len(units) <= 110:
        return units
    dot = units.rfind('.')
    extension = units[dot:] if dot > 0 and len(units) - dot <= 16 else ''
    stem = units[:len(units) - len(extension)]
    window = min(16, len(stem) // 2)
    ends = [i for i in range(len(stem) - window, len(stem)) if stem[i] in ' -_.(']
    kept_from = ends[0] if ends else len(stem) - min(8, window)
    tail = stem[kept_from:] + extension
    return stem[:min(kept_from, 110 - len(tail))] + tail


def map_names(tree, mapper):
    out = {}
    for name, value in tree.items():
        out[mapper(name)] = map_names(value, mapper) if isinstance(value, dict) else value
    return out


def view_tree(iso, view):
    key = {'iso': 'iso_path', 'joliet': 'joliet_path', 'udf': 'udf_path'}[view]
    tree = {}
    nodes = {'/': tree}
    for dirpath, dirnames, filenames in iso.walk(**{key: '/'}):
        node = nodes[dirpath]
        for d in dirnames:
            child = {}
            node[d] = child
            nodes[(dirpath.rstrip('/') + '/' + d)] = child
        for f in filenames:
            path = dirpath.rstrip('/') + '/' + f
            sink = HashSink()
            iso.get_file_from_iso_fp(sink, **{key: path})
            node[f] = (sink.size, sink.hash.hexdigest())
    return tree


def shape(tree):
    parts = []
    for value in tree.values():
        parts.append(('d', shape(value)) if isinstance(value, dict) else ('f',) + tuple(value))
    return tuple(sorted(parts, key=repr))


def differences(expected, actual, prefix=''):
    out = []
    for name in sorted(set(expected) | set(actual)):
        path = prefix + '/' + name
        if name not in actual:
            out.append('missing: ' + path)
        elif name not in expected:
            out.append('unexpected: ' + path)
        elif isinstance(expected[name], dict) != isinstance(actual[name], dict):
            out.append('kind differs: ' + path)
        elif isinstance(expected[name], dict):
            out.extend(differences(expected[name], actual[name], path))
        elif expected[name] != actual[name]:
            out.append('content differs: %s %s != %s' % (path, expected[name], actual[name]))
    return out


def main():
    image, source = sys.argv[1], sys.argv[2]
    expected = host_tree(source)
    iso = pycdlib.PyCdlib()
    iso.open(image)
    problems = []
    for view in sys.argv[3:]:
        actual = view_tree(iso, view)
        if view == 'iso':
            if shape(actual) != shape(expected):
                problems.append('iso: the ISO 9660 tree differs in shape or content')
        elif view == 'joliet':
            problems.extend('joliet: ' + p for p in differences(map_names(expected, joliet_name), actual))
        else:
            problems.extend('udf: ' + p for p in differences(map_names(expected, ucs2_name), actual))
    iso.close()
    if problems:
        print('\n'.join(problems[:50]))
        return 1
    print('OK')
    return 0


if __name__ == '__main__':
    sys.exit(main())
