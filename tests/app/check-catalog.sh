#!/bin/sh
# Holds po/zh_CN.po to the code: every message the code asks for
# (message("...") and formatMessage("...", ...)) has a translated entry, no
# entry is left that the code no longer uses, and msgfmt takes the file.
# usage: check-catalog.sh SOURCE_DIR
set -eu
source_dir=$1
catalog=$source_dir/po/zh_CN.po
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

msgfmt --check -o /dev/null "$catalog"
cd "$source_dir"
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort >"$scratch/files"
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=message --keyword=formatMessage \
  --sort-output --files-from="$scratch/files" -o "$scratch/code.pot"
python3 - "$catalog" "$scratch/code.pot" <<'PYTHON'
import sys
sys.path.insert(0, 'scripts')
from po_to_cpp import read_catalog
catalog, code = sys.argv[1], sys.argv[2]
translated = {english for english, _ in read_catalog(catalog)}
listed = {english for english, _ in read_catalog(catalog, keep_untranslated=True)}
used = [english for english, _ in read_catalog(code, keep_untranslated=True)]
missing = [english for english in used if english not in translated]
unused = sorted(listed - set(used))
def quoted(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n') + '"'
if missing:
    print(f"check-catalog: {catalog} lacks a translation of these messages; add each as", file=sys.stderr)
    for english in missing:
        print(f"\nmsgid {quoted(english)}\nmsgstr \"\"", file=sys.stderr)
if unused:
    print(f"\ncheck-catalog: no code uses these entries of {catalog} any more; remove them:", file=sys.stderr)
    for english in unused:
        print(f"msgid {quoted(english)}", file=sys.stderr)
if missing or unused:
    sys.exit(1)
print(f"check-catalog: {catalog} translates all {len(used)} messages the code uses.")
PYTHON
