#!/usr/bin/env python3
"""Turns a gettext .po catalog into a C++ table the program is built with.

usage: po_to_cpp.py CATALOG.po OUTPUT.cpp SYMBOL

The Windows build has no gettext at run time, so both builds carry the
catalog compiled in: SYMBOL is a sorted array of {english, translated} UTF-8
pairs and SYMBOL_size its length. Entries that are fuzzy, untranslated or the
header are left out, so they show in English. Only the .po syntax that
msgfmt accepts for plain entries is read (no plural forms, no msgctxt); a
line the generator does not understand stops the build.
"""
import sys


def unquote(literal, where):
    if len(literal) < 2 or literal[0] != '"' or literal[-1] != '"':
        sys.exit(f"{where}: expected a quoted string")
    body = literal[1:-1]
    out = []
    i = 0
    escapes = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', 'r': '\r'}
    while i < len(body):
        c = body[i]
        if c == '\\':
            if i + 1 >= len(body) or body[i + 1] not in escapes:
                sys.exit(f"{where}: unknown escape in {literal}")
            out.append(escapes[body[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_catalog(path, keep_untranslated=False):
    entries = []
    current = {}
    field = None
    fuzzy = False

    def finish():
        nonlocal current, field, fuzzy
        if 'msgid' in current:
            if current['msgid'] and (keep_untranslated or (current.get('msgstr') and not fuzzy)):
                entries.append((current['msgid'], current.get('msgstr', '')))
        current, field, fuzzy = {}, None, False

    with open(path, encoding='utf-8') as source:
        for number, raw in enumerate(source, 1):
            line = raw.strip()
            where = f"{path}:{number}"
            if not line:
                finish()
            elif line.startswith('#,'):
                if 'msgid' in current:
                    finish()
                fuzzy = 'fuzzy' in line
            elif line.startswith('#'):
                if 'msgid' in current and field == 'msgstr':
                    finish()
            elif line.startswith('msgid '):
                if 'msgid' in current:
                    finish()
                field = 'msgid'
                current['msgid'] = unquote(line[6:].strip(), where)
            elif line.startswith('msgstr '):
                field = 'msgstr'
                current['msgstr'] = unquote(line[7:].strip(), where)
            elif line.startswith('"') and field:
                current[field] += unquote(line, where)
            else:
                sys.exit(f"{where}: not understood: {line}")
    finish()
    return entries


def cpp_literal(text):
    # Every byte outside printable ASCII as an octal escape: the source is
    # the same bytes whatever the compiler takes its input to be.
    out = ['"']
    for byte in text.encode('utf-8'):
        ch = chr(byte)
        if ch in '"\\' or byte < 0x20 or byte >= 0x7F or ch == '?':
            out.append('\\%03o' % byte)
        else:
            out.append(ch)
    out.append('"')
    return ''.join(out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    po_path, out_path, symbol = sys.argv[1:]
    entries = read_catalog(po_path)
    seen = set()
    for english, _ in entries:
        if english in seen:
            sys.exit(f"{po_path}: '{english}' is in the catalog twice")
        seen.add(english)
    # Sorted by their UTF-8 bytes, as std::string_view compares them.
    entries.sort(key=lambda entry: entry[0].encode('utf-8'))
    lines = [
        f"// Made by scripts/po_to_cpp.py from {po_path.rsplit('/', 1)[-1]}; do not edit.",
        '#include "app/message_catalog.h"',
        '',
        'namespace varnelo {',
        '',
        f'extern const CatalogEntry {symbol}[] = {{',
    ]
    for english, translated in entries:
        lines.append(f'    {{{cpp_literal(english)},\n     {cpp_literal(translated)}}},')
    if not entries:
        lines.append('    {"", ""},')
    lines += [
        '};',
        f'extern const std::size_t {symbol}_size = {len(entries)};',
        '',
        '}  // namespace varnelo',
        '',
    ]
    text = '\n'.join(lines)
    with open(out_path, 'w', encoding='utf-8') as out:
        out.write(text)


if __name__ == '__main__':
    main()
