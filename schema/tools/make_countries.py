#!/usr/bin/env python3
"""One-off generator of the two country lists offered for the classifier rows
of section 2.10: schema/data/T_CLASSIFIER.OKSM_NEAR.csv and
schema/data/T_CLASSIFIER.OKSM_FAR.csv.

Source: Debian's iso-codes package (ISO 3166-1 numeric codes, which are the
OKSM codes, and the Russian translation of the country names). Run once from
the repository root:

    python3 schema/tools/make_countries.py

OKSM_NEAR holds the CIS states, the Baltic states, Georgia, Abkhazia (895) and
South Ossetia (896); OKSM_FAR every other entry. Russia (643) is in neither:
it is not a foreign state. ID_DIC = 600000 + code for OKSM_NEAR and
700000 + code for OKSM_FAR, so an entry keeps its ID_DIC however the lists
change.
"""

import csv
import gettext
import json
import os

ISO_JSON = "/usr/share/iso-codes/json/iso_3166-1.json"
ISO_MO = "/usr/share/locale/ru/LC_MESSAGES/iso_3166-1.mo"
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

RUSSIA = "643"

NEAR = {
    # CIS
    "031", "051", "112", "398", "417", "498", "762", "795", "860", "804",
    # Baltic states
    "233", "428", "440",
    # Georgia
    "268",
}

# Not in ISO 3166-1; OKSM codes.
EXTRA_NEAR = {
    "895": "Абхазия",
    "896": "Южная Осетия",
}

# Names as the OKSM and a Russian clerk write them, where the translation in
# iso-codes is missing, outdated or worded otherwise.
NAMES = {
    "010": "Антарктида",
    "016": "Американское Самоа",
    "140": "Центрально-Африканская Республика",
    "158": "Тайвань (Китай)",
    "214": "Доминиканская Республика",
    "364": "Иран",
    "498": "Молдова",
    "580": "Северные Марианские острова",
    "581": "Малые Тихоокеанские отдаленные острова Соединенных Штатов",
    "792": "Турция",
    "826": "Соединенное Королевство",
    "840": "Соединенные Штаты",
    "862": "Венесуэла",
    "876": "Уоллис и Футуна",
}


def load():
    with open(ISO_MO, "rb") as f:
        ru = gettext.GNUTranslations(f)
    with open(ISO_JSON, encoding="utf-8") as f:
        entries = json.load(f)["3166-1"]
    names = {}
    for e in entries:
        code = e["numeric"]
        name = NAMES.get(code) or ru.gettext(e["name"])
        if name == e["name"]:  # untranslated
            raise SystemExit(f"no Russian name for {code} {e['name']}")
        names[code] = name.replace("ё", "е").replace("Ё", "Е")
    return names


def write(list_name, base, entries):
    path = os.path.join(OUT_DIR, f"T_CLASSIFIER.{list_name}.csv")
    with open(path, "w", encoding="utf-8", newline="") as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(["ID_DIC", "CLASSIFIER", "KOD", "NAME"])
        for code, name in sorted(entries.items()):
            w.writerow([base + int(code), list_name, code, name])
    print(f"{path}: {len(entries)}")


def main():
    names = load()
    names.pop(RUSSIA)
    near = {c: n for c, n in names.items() if c in NEAR}
    if len(near) != len(NEAR):
        raise SystemExit("a near-abroad state is missing from iso-codes")
    near.update(EXTRA_NEAR)
    far = {c: n for c, n in names.items() if c not in NEAR}
    write("OKSM_NEAR", 600000, near)
    write("OKSM_FAR", 700000, far)


if __name__ == "__main__":
    main()
