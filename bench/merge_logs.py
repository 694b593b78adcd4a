#!/usr/bin/env python3
"""The merge of logs with the standard library only, as a user would script it.

merge_logs.py OUT LOG...: reads the logs in order (line 0 of each passed over, lines of
seven TAB-separated fields taken), orders the samples by date and time (samples of the same
moment: the one read later first), drops a sample whose five percentages equal the last
kept one's, and writes the header and the kept samples to OUT in the delta log's form.
"""
import sys

HEADER = (b"\xc4\xe0\xf2\xe0\t\xc2\xf0\xe5\xec\xff\tKordaxi Volimir\tTarvelko Tolmar\t"
          b"Kelvadov Orsen\tZelvarova Ingrit\tPorvakin Demsar\r\n")


def general(value):
    # 15 significant digits, no trailing zeros, the decimal comma
    return ("%.15G" % (value + 0.0)).replace(".", ",").encode()


def main():
    out_name, names = sys.argv[1], sys.argv[2:]
    samples = []
    for name in names:
        try:
            with open(name, "rb") as f:
                lines = f.read().split(b"\r\n")
        except OSError:
            continue
        for number, line in enumerate(lines[1:], start=2):
            fields = line.split(b"\t")
            if len(fields) != 7:
                continue
            try:
                day, month, year = (int(x) for x in fields[0].split(b"."))
                hour, minute, second = (int(x) for x in fields[1].split(b":"))
                values = tuple(float(x.replace(b",", b".")) for x in fields[2:])
            except ValueError:
                sys.exit("%s:%d: unreadable line" % (name, number))
            key = (year, month, day, hour * 3600 + minute * 60 + second, -len(samples))
            samples.append((key, values))
    samples.sort(key=lambda s: s[0])

    out = [HEADER]
    last = None
    for (year, month, day, seconds, _), values in samples:
        if values == last:
            continue
        last = values
        stamp = b"%02d.%02d.%04d\t%02d:%02d:%02d" % (
            day, month, year, seconds // 3600, seconds // 60 % 60, seconds % 60)
        out.append(stamp + b"".join(b"\t" + general(v) for v in values) + b"\r\n")
    with open(out_name, "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
