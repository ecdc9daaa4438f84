#!/usr/bin/env python3
"""Writes the hand-made seeds of the line framing fuzzer: the edge cases of the
receive rules, encoded the way FuzzedDataProvider reads them (numbers from the
end of the input, strings from its front). Run it from anywhere; it rewrites
corpus/lineframing/edge-*."""
import pathlib

STEPS = ['Data', 'Run', 'Silence', 'End', 'Failure', 'Interrupt', 'ReadLine', 'Receive',
         'Connect', 'Disconnect', 'Send', 'SendLimit', 'SendFailure', 'SendInterrupt']
FAILURES = ['ECONNRESET', 'ECONNABORTED', 'ESHUTDOWN', 'EPIPE', 'ETIMEDOUT', 'ENETDOWN',
            'EHOSTUNREACH', 'ENOBUFS']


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
            self.back.append(FAILURES.index(args[0]))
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
    s['reset'] = (Script().step('Connect').step('Failure', 'ECONNRESET').step('Receive').step('Connect')
                  .step('Disconnect').step('Receive'))
    s['aborted'] = (Script().step('Connect').step('Data', 'par').step('Failure', 'ECONNABORTED').step('Receive')
                    .step('Connect').step('Failure', 'ESHUTDOWN').step('Receive'))
    s['send'] = (Script().step('Send', 'early').step('Connect').step('Send', 'Texte \xe0 envoyer').step('Send', '')
                 .step('SendLimit', 1).step('SendInterrupt', 3).step('Send', 'slow').step('SendFailure', 'ENOBUFS')
                 .step('Send', 'kept').step('SendFailure', 'ECONNRESET').step('Send', 'lost').step('Send', 'after'))
    s['refused'] = (Script().step('Connect', 'refused').step('Receive').step('Send', 'x').step('Connect')
                    .step('Data', 'fine\n').step('Receive'))
    s['afterdisconnect'] = (Script().step('Connect').step('Data', 'a\nb\n\nc').step('Receive').step('Disconnect')
                            .step('Receive').step('Receive').step('Send', 'x'))
    s['interrupted'] = (Script().step('Connect').step('Interrupt', 2).step('Data', 'x\n').step('Interrupt', 3)
                        .step('End').step('Receive').step('Receive'))
    return s


if __name__ == '__main__':
    folder = pathlib.Path(__file__).resolve().parent / 'corpus' / 'lineframing'
    folder.mkdir(parents=True, exist_ok=True)
    for name, script in seeds().items():
        (folder / f'edge-{name}').write_bytes(script.bytes())
