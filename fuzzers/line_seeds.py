#!/usr/bin/env python3
"""Writes the hand-made seeds of the command's fuzzers: corpus/inputlines/edge-* (a byte for
the line limit, a byte for the sizes of the pieces, then standard input; see inputlines.cpp)
and corpus/arguments/edge-* (the arguments, each ended by a NUL; see arguments.cpp). With
--check it writes nothing and fails when the committed seeds are not what it would write."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
REAL_LIMIT = 0xF0  # a limit byte from here up stands for the real program's limit


def input_seeds():
    s = {}
    def add(name, data, limit=REAL_LIMIT, pieces=0):
        s[name] = bytes([limit, pieces]) + data
    add('crlf', b'one\r\ntwo\r\n')
    add('lf', b'one\ntwo\n')
    add('lonecr', b'a\rb\r\rc\n\r\n\rd\r')
    add('nolastend', b'first\nlast')
    add('bom', b'\xef\xbb\xbfafter the mark\n\xef\xbb\xbfkept\n')
    add('bomsplit', b'\xef\xbb\xbfx\n', pieces=3)
    add('bomonly', b'\xef\xbb\xbf')
    add('bomshort', b'\xef\xbb')
    add('bomalmost', b'\xef\xbb\xbe\n')
    add('blank', b'\n\r\n\n')
    add('utf8', 'caf\u00e9 \u20ac \U0001F600 \ufffd\n'.encode())
    add('notutf8', b'ok\ncaf\xe9\nnext\n')
    add('utf16', 'hi\n'.encode('utf-16'))
    add('overlong', b'\xc0\xaf\n\xe0\x80\xaf\n\xf0\x80\x80\xaf\n')
    add('surrogate', b'\xed\xa0\x80\n\xed\x9f\xbf\n')
    add('beyond', b'\xf4\x90\x80\x80\n\xf4\x8f\xbf\xbf\n')
    add('truncated', b'\xe2\x82\n\xe2\x82')
    add('limit', b'12345678\n123456789\n', limit=8)
    add('limitcr', b'12345678\r\n', limit=8)
    add('limitnoend', b'123456789', limit=8)
    add('limitzero', b'\n\r\nx\n', limit=0)
    add('pieces', b'split\r\nacross\r\nreads\r\n', pieces=7)
    return s


def argument_seeds():
    s = {}
    def add(name, *arguments):
        s[name] = b''.join(a.encode() + b'\0' for a in arguments)
    add('text', '127.0.0.1', '7', 'PING')
    add('steps', 'localhost', '6379', '--send', 'GET a', '--receive-lines', '2', '--expect', '^\\$1$')
    add('until', 'h', 'p', '--receive-until=^END\\r?$', '--receive-all', '--receive', '--expect=x')
    add('stdin', 'h', 'p', '--receive', '--stdin', '--no-answer-prefix', '!', '--split-lines')
    add('timeout', '--read-timeout=2147483647', 'h', 'p')
    add('timeoutbig', 'h', 'p', '--read-timeout', '2147483648')
    add('dashes', 'h', 'p', '--', '--send', '-x')
    add('dashhost', '--', '-h', '-p')
    add('help', 'h', 'p', '-h')
    add('version', '-V', '--bogus')
    add('value', '--receive=1', 'h', 'p')
    add('missing', 'h', 'p', '--send')
    add('early', '--send', 'x', 'h', 'p')
    add('expectfirst', 'h', 'p', '--expect', 'a')
    add('badregex', 'h', 'p', '--receive-until', '(')
    add('lines', 'h', 'p', '--receive-lines=0', '--receive-lines=1000001')
    add('emptyprefix', 'h', 'p', '--no-answer-prefix=')
    add('utf8', 'h\u00f4te', 'p', 'caf\u00e9', '--send=\u20ac')
    add('empty', '', '')
    return s


def folders():
    return {'inputlines': input_seeds(), 'arguments': argument_seeds()}


if __name__ == '__main__':
    check = sys.argv[1:] == ['--check']
    stale = []
    for name, seeds in folders().items():
        folder = HERE / 'corpus' / name
        for seed, data in seeds.items():
            path = folder / f'edge-{seed}'
            if check:
                if not path.is_file() or path.read_bytes() != data:
                    stale.append(f'{name}/edge-{seed}')
            else:
                folder.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
    if stale:
        sys.exit('line_seeds.py: the committed seeds ' + ', '.join(stale)
                 + ' are not what it writes now: run fuzzers/line_seeds.py')
    if check:
        print(f'{sum(len(s) for s in folders().values())} seeds of the command\'s fuzzers agree')
