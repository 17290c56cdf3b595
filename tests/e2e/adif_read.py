#!/usr/bin/env python3
"""An ADI reader for the end-to-end tests, written from ADIF's grammar alone: an optional
header (text not starting with '<', data specifiers, <EOH>), then records of data
specifiers, each ended by <EOR>. A data specifier is <NAME:LENGTH[:TYPE]> and LENGTH bytes
of data; names and tags in any case. Refuses malformed tags, lengths that run past the
end or put the next tag out of step, a field twice in a record, fields after the last
<EOR>, and bytes outside printable ASCII. Prints the records as JSON: {"header": {...},
"records": [{...}, ...]}; exit status 1 with the reason on a broken file."""
import json
import re
import sys

TAG = re.compile(rb"<([^:<>]+)(?::(\d+)(?::([A-Za-z]))?)?>")


def read(data):
    for b in data:
        if not (32 <= b < 127 or b in (9, 10, 13)):
            raise ValueError("a byte outside printable ASCII: 0x%02x" % b)
    header, records, current = None, [], {}
    i = 0
    in_header = len(data) > 0 and data[0:1] != b"<"
    if in_header:
        i = data.find(b"<")
        if i < 0:
            raise ValueError("a header without <EOH>")
    while i < len(data):
        c = data[i:i + 1]
        if c != b"<":
            if not c.isspace():
                raise ValueError("a byte outside any field at %d" % i)
            i += 1
            continue
        m = TAG.match(data, i)
        if not m:
            raise ValueError("a bad tag at %d" % i)
        name = m.group(1).decode().upper()
        if m.group(2) is None:
            if name == "EOH" and in_header:
                header, current, in_header = current, {}, False
            elif name == "EOR" and not in_header:
                records.append(current)
                current = {}
            else:
                raise ValueError("<%s> out of place at %d" % (name, i))
            i = m.end()
            continue
        n = int(m.group(2))
        if m.end() + n > len(data):
            raise ValueError("data past the end at %d" % i)
        if name in current:
            raise ValueError("%s twice in a record at %d" % (name, i))
        current[name] = data[m.end():m.end() + n].decode("ascii")
        i = m.end() + n
    if in_header:
        raise ValueError("a header without <EOH>")
    if current:
        raise ValueError("fields after the last <EOR>")
    return {"header": header, "records": records}


if __name__ == "__main__":
    src = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
    try:
        print(json.dumps(read(src)))
    except ValueError as e:
        print("not ADIF: %s" % e, file=sys.stderr)
        sys.exit(1)
