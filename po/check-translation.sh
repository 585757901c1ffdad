#!/usr/bin/env bash
# The Polish manual page follows candies.1: po4a, run as a maintainer runs it
# (po/po4a.cfg) but into a scratch folder, leaves no entry of po/pl.po fuzzy
# or untranslated, and writes the very page the tree holds. Needs po4a and
# gettext's msgattrib and msgfmt. The suite runs it (DocsTranslation, label
# docs), skipped without them unless CANDIES_STRICT=1.
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/po"
cp "$source_dir/po/pl.po" "$work/po/"
# --force: the scratch folder holds no page, so nothing is up to date. po4a
# runs in the scratch folder, since po4a 0.69 moves a page it finds in the
# folder it runs in.
(cd "$work" && po4a --force --srcdir "$source_dir" --destdir "$work" \
  "$source_dir/po/po4a.cfg" >/dev/null)
msgfmt --check -o /dev/null "$work/po/pl.po"
status=0
for kind in --only-fuzzy --untranslated; do
  entries=$(msgattrib "$kind" --no-obsolete "$work/po/pl.po")
  if [[ -n $entries ]]; then
    echo "translation: po/pl.po lacks these translations of candies.1" \
      "(msgattrib $kind):" >&2
    echo "$entries" >&2
    status=1
  fi
done
if [[ ! -f $work/po/candies.pl.1 ]]; then
  echo "translation: po4a wrote no page (not fully translated)" >&2
  exit 1
fi
diff -u "$source_dir/po/candies.pl.1" "$work/po/candies.pl.1" >&2 || {
  echo "translation: po/candies.pl.1 is not what po4a makes: run" \
    "po4a po/po4a.cfg" >&2
  status=1
}
exit "$status"
