#!/usr/bin/env bash
# The seed corpus of the fuzz targets, from the test fixtures, the samples,
# the hand-written seeds beside this script and packages written by lun7cli
# of the normal build (a branch package and a ministry package over the
# sample institutions) and the printed form's layouts it generated:
#   fuzz/make-seeds.sh FUZZ_BUILD_DIR OUT_DIR [NORMAL_BUILD_DIR]
# OUT_DIR/<target>/ gets the seeds of each target; it is made anew each time.
# Without a normal build (its app/lun7cli) the written packages are left out.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
normal="${3:-}"
cli="${normal:+$normal/app/lun7cli}"
password='tolkemar,sivundrap480' # exchange/PackageFormat.h
rm -rf "$out"
mkdir -p "$out"/{institution_file,package_zip,package_xml,number_text,cell_block,layout}

cp "$src"/tests/fixtures/import/*.xml "$src"/samples/InfoScriptGenerate.xml "$out/institution_file/"
cp "$src"/fuzz/seeds/package_xml/* "$out/package_xml/"
cp "$src"/fuzz/seeds/number_text/* "$out/number_text/"
cp "$src"/fuzz/seeds/cell_block/* "$out/cell_block/"
cp "$src"/fuzz/seeds/layout/* "$src"/samples/RezultProverka.fr3 "$out/layout/"
for f in "${normal:-$build}"/delivered/layouts/*.fr3; do
  [ -f "$f" ] && cp "$f" "$out/layout/"
done

if [ -z "$cli" ] || [ ! -x "$cli" ]; then
  echo "make-seeds: no lun7cli of a normal build; written packages left out" >&2
  cli=""
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/branch" "$work/head" "$work/out-branch" "$work/out-head"
if [ -n "$cli" ]; then
cp "$normal/delivered/branch/DBLUN7.db" "$work/branch/"
"$cli" --dir "$work/branch" setup --branch-name 'Филиал' >/dev/null
"$cli" --dir "$work/branch" set --institution 9999 --vo 0 --section 2 --row 1 --column 3 --value 12 >/dev/null || true
"$cli" --dir "$work/branch" set --institution 9999 --vo 0 --section 2 --row 1 --column 4 --value '1,5' >/dev/null || true
"$cli" --dir "$work/branch" write-package --branch --out "$work/out-branch" >/dev/null
cp "$normal/delivered/head/DBLUN7.db" "$src/samples/InfoScriptGenerate.xml" "$work/head/"
"$cli" --dir "$work/head" setup >/dev/null
"$cli" --dir "$work/head" set --institution 1 --vo 0 --section 2 --row 1 --column 3 --value 7 >/dev/null || true
"$cli" --dir "$work/head" write-package --institution 1 --out "$work/out-head" >/dev/null
n=0
for zip in "$work"/out-branch/*.zip "$work"/out-head/*.zip; do
  n=$((n + 1))
  cp "$zip" "$out/package_zip/written-$n.zip"
  unzip -P "$password" -p "$zip" > "$out/package_xml/written-$n.xml"
done
fi
# The hand-written documents as packages too, where zip is at hand.
command -v zip >/dev/null && for xml in "$src"/fuzz/seeds/package_xml/*.xml; do
  name="$(basename "$xml" .xml)"
  mkdir -p "$work/zip-$name"
  cp "$xml" "$work/zip-$name/izfmw2i.xml"
  (cd "$work/zip-$name" && zip -q -P "$password" "$out/package_zip/$name.zip" izfmw2i.xml)
done
for t in "$out"/*; do
  echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"
done
