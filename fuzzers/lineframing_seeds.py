#!/usr/bin/env python3
"""Writes the hand-made seeds of the line framing fuzzer (lineframing.cpp): the edge cases
of the receive rules, encoded the way FuzzedDataProvider reads them (numbers from the end
of the input, strings from its front). The steps and the socket failures are read from the
fuzzer's own `enum class Step` and `socketFailures` table, so the two cannot disagree. Run it
from anywhere; it rewrites corpus/lineframing/edge-*. With --check it writes nothing and fails
when the committed seeds are not what it would write (the fuzzer's steps changed since)."""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent


def fuzzer_tables():
    """The names of the fuzzer's steps, in order, and the socket error code of each failure."""
    source = (HERE / 'lineframing.cpp').read_text()
    body = re.search(r'enum class Step \{(.*?)\n\};', source, re.S).group(1)
    steps = [m.group(1) for m in re.finditer(r'^\s*([A-Za-z]+),', body, re.M)]
    table = re.search(r'socketFailures\[\] = \{(.*?)\n\};', source, re.S).group(1)
    failures = [int(code) for code in re.findall(r'"Socket Error # (\d+)', table)]
    if not steps or not failures:
        sys.exit('lineframing_seeds.py: no steps or no failures found in lineframing.cpp')
    return steps, failures


STEPS, FAILURES = fuzzer_tables()


class Script:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # in the order they are consumed

    def step(self, name, *args):
        self.back.append(STEPS.index(name))
        if name in ('Data', 'Send'):
            text = args[0].encode('latin-1') if isinstance(args[0], str) else args[0]
            self.front += text.replace(b'\\', b'\\\\') + b'\\.'
        elif name == 'Run':
            byte, count = args
            self.back.append((ord(byte) + 128) & 0xFF)  # ConsumeIntegral<char> counts from CHAR_MIN
            self.back += [(count - 1) >> 8, (count - 1) & 0xFF]
        elif name in ('Failure', 'SendFailure'):
            self.back.append(FAILURES.index(args[0]))  # the first failure with that code
        elif name in ('Interrupt', 'SendInterrupt'):
            self.back.append(args[0] - 1)
        elif name == 'Connect':
            self.back.append(1 if args and args[0] == 'refused' else 0)
        elif name == 'SendLimit':
            self.back.append(args[0])
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def seeds():
    s = {}
    s['limit'] = (Script().step('Connect').step('Run', 'a', 16383).step('Data', '\r\n').step('Receive')
                  .step('Run', 'b', 16384).step('Data', '\n').step('Receive')
                  .step('Run', 'c', 16385).step('Data', '\n').step('Receive').step('Receive')
                  .step('Disconnect').step('Connect').step('Data', 'ok\n').step('Receive'))
    s['endless'] = Script().step('Connect').step('Run', 'x', 40000).step('Run', 'y', 40000).step('ReadLine').step('Receive')
    s['blank'] = (Script().step('Connect').step('Data', '  OK\t\r\n').step('Data', 'A\rB\n')
                  .step('Data', '\r\n \t\r\n\r\r\n').step('Silence').step('Receive').step('ReadLine').step('Receive').step('Receive'))
    s['pause'] = (Script().step('Connect').step('Data', 'hal').step('Silence').step('Data', 'f\n')
                  .step('Receive').step('Receive'))
    s['unfinished'] = Script().step('Connect').step('Data', 'ab').step('End').step('Receive').step('Receive').step('Send', 'x')
    s['twolines'] = (Script().step('Connect').step('Data', 'one\r\ntwo\n').step('End')
                     .step('Receive').step('Receive').step('Receive').step('Connect').step('Receive'))
    s['reset'] = (Script().step('Connect').step('Failure', 10054).step('Receive').step('Connect')
                  .step('Disconnect').step('Receive'))
    s['aborted'] = (Script().step('Connect').step('Data', 'par').step('Failure', 10053).step('Receive')
                    .step('Connect').step('Failure', 10058).step('Receive'))
    s['send'] = (Script().step('Send', 'early').step('Connect').step('Send', 'Texte \xe0 envoyer').step('Send', '')
                 .step('SendLimit', 1).step('SendInterrupt', 3).step('Send', 'slow').step('SendFailure', 10055)
                 .step('Send', 'kept').step('SendFailure', 10054).step('Send', 'lost').step('Send', 'after'))
    s['refused'] = (Script().step('Connect', 'refused').step('Receive').step('Send', 'x').step('Connect')
                    .step('Data', 'fine\n').step('Receive'))
    s['afterdisconnect'] = (Script().step('Connect').step('Data', 'a\nb\n\nc').step('Receive').step('Disconnect')
                            .step('Receive').step('Receive').step('Send', 'x'))
    s['interrupted'] = (Script().step('Connect').step('Interrupt', 2).step('Data', 'x\n').step('Interrupt', 3)
                        .step('End').step('Receive').step('Receive'))
    return s


if __name__ == '__main__':
    folder = HERE / 'corpus' / 'lineframing'
    if sys.argv[1:] == ['--check']:
        stale = [name for name, script in seeds().items()
                 if not (folder / f'edge-{name}').is_file() or (folder / f'edge-{name}').read_bytes() != script.bytes()]
        if stale:
            sys.exit('lineframing_seeds.py: the committed seeds ' + ', '.join(f'edge-{n}' for n in stale)
                     + ' are not what the fuzzer\'s steps make now: run fuzzers/lineframing_seeds.py')
        print(f'{len(seeds())} seeds agree with the {len(STEPS)} steps and {len(FAILURES)} failures of lineframing.cpp')
    else:
        folder.mkdir(parents=True, exist_ok=True)
        for name, script in seeds().items():
            (folder / f'edge-{name}').write_bytes(script.bytes())
