// The catalogue of the control ratios against the evaluators it is drawn
// from, and its listing against the reviewed copy in
// tests/fixtures/control/ratios.txt.
//
// An edit of a ratio table changes the listing, so the golden test fails
// until the file is written anew: run core_tests with LUN7_UPDATE_GOLDEN=1
// (e.g. `LUN7_UPDATE_GOLDEN=1 ./core_tests --gtest_filter='RatioCatalogue.*'`),
// read the difference of ratios.txt and commit it with the edit, so that the
// review shows every protocol text that changed.
#include "control/RatioCatalogue.h"

#include "RatioFixture.h"
#include "control/ControlModel.h"
#include "core/FileText.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace lun7::control;
using namespace lun7::test;

namespace {

constexpr int kForms[] = {0, 1, 3, 5, 7};
constexpr int kLastSection = 19;
constexpr int kLastRow = 25;      // beyond the last row of any section
constexpr int kLastColumn = 28;   // GR28, the last value column of a row
constexpr int kClassifierDic = 9; // any classifier value

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string cellName(const RatioCell& c) {
    return std::to_string(c.section) + "/" + std::to_string(c.row) + "/GR" +
           std::to_string(c.column);
}

// A ratio text under one form of study in one pass.
using Key = std::tuple<bool, int, int, std::string, int>; // classifier, pass, section, name, vo

std::string keyName(const Key& k) {
    return std::string(std::get<0>(k) ? "classifier pass " : "pass ") +
           std::to_string(std::get<1>(k)) + ", section " + std::to_string(std::get<2>(k)) +
           ", vo " + std::to_string(std::get<4>(k)) + ": \"" + std::get<3>(k) + "\"";
}

TEST(RatioCatalogue, ListingIsTheReviewedOne) {
    const std::string listing = catalogueListing(ratioCatalogue());
    const auto path = fixture("control/ratios.txt");
    if (std::getenv("LUN7_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << listing;
        GTEST_SKIP() << "ratio listing written: " << path;
    }
    const auto golden = lun7::readWholeFile(path);
    ASSERT_TRUE(golden) << path;
    // Compared line by line, so that a failure names the ratios that differ.
    std::istringstream want(*golden), have(listing);
    std::string w, h;
    int line = 0;
    int differences = 0;
    while (true) {
        const bool moreWant = static_cast<bool>(std::getline(want, w));
        const bool moreHave = static_cast<bool>(std::getline(have, h));
        if (!moreWant && !moreHave)
            break;
        ++line;
        if ((moreWant ? w : "<end>") != (moreHave ? h : "<end>") && ++differences <= 20)
            ADD_FAILURE() << "line " << line << "\n  ratios.txt: " << (moreWant ? w : "<end>")
                          << "\n  the tables: " << (moreHave ? h : "<end>");
    }
    EXPECT_EQ(differences, 0)
        << "The ratio tables no longer give tests/fixtures/control/ratios.txt. If the change "
           "is meant, run the tests with LUN7_UPDATE_GOLDEN=1 to write the file anew and "
           "commit its difference with the change.";
}

TEST(RatioCatalogue, EveryRatioHasItsPassFormsTextAndCells) {
    const RatioCatalogue& catalogue = ratioCatalogue();
    ASSERT_FALSE(catalogue.empty());
    std::set<Key> keys;
    for (const CatalogueRatio& r : catalogue) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.name.empty());
        EXPECT_FALSE(r.forms.empty());
        EXPECT_FALSE(r.cells.empty());
        EXPECT_EQ(r.classifierPass, r.name.find(kClassifierRowPlaceholder) != std::string::npos);
        for (const RatioCell& c : r.cells) {
            EXPECT_TRUE(c.section >= 1 && c.section <= kLastSection) << cellName(c);
            EXPECT_TRUE(c.column >= kFirstColumn && c.column <= kLastColumn) << cellName(c);
            EXPECT_EQ(c.row == 0, r.classifierPass) << cellName(c);
        }
        for (int vo : r.forms)
            EXPECT_TRUE(keys.insert({r.classifierPass, r.pass, r.section, r.name, vo}).second)
                << "listed twice";
    }
}

// What the catalogue says each ratio text reads, under each form of study.
std::map<Key, std::set<RatioCell>> cataloguedReads(bool classifier, int row = 0) {
    std::map<Key, std::set<RatioCell>> reads;
    for (const CatalogueRatio& r : ratioCatalogue()) {
        if (r.classifierPass != classifier)
            continue;
        const std::string name = replaced(r.name, kClassifierRowPlaceholder, std::to_string(row));
        for (int vo : r.forms)
            for (const RatioCell& c : r.cells)
                reads[{classifier, r.pass, r.section, name, vo}].insert(
                    {c.section, classifier ? row : c.row, c.column});
    }
    return reads;
}

// Both maps hold the same ratio texts reading the same cells.
void expectSameReads(const std::map<Key, std::set<RatioCell>>& catalogued,
                     const std::map<Key, std::set<RatioCell>>& evaluated) {
    for (const auto& [key, cells] : catalogued) {
        const auto it = evaluated.find(key);
        if (it == evaluated.end()) {
            ADD_FAILURE() << keyName(key) << " is never written by the control";
            continue;
        }
        for (const RatioCell& c : cells)
            EXPECT_TRUE(it->second.count(c))
                << keyName(key) << " is listed reading " << cellName(c) << ", but does not";
        for (const RatioCell& c : it->second)
            EXPECT_TRUE(cells.count(c))
                << keyName(key) << " reads " << cellName(c) << ", which is not listed";
    }
    for (const auto& [key, cells] : evaluated)
        EXPECT_TRUE(catalogued.count(key)) << keyName(key) << " is written but not listed";
}

// One cell at a time set to +5 or -5 in an otherwise empty institution (the
// same cell under every form of study): each ratio whose entry it brings is a
// ratio that reads it ("<=" and ">=" break under one of the two signs, "="
// under both), so the entries of the sweep give every text each pass writes
// and the cells behind each.
TEST(RatioCatalogue, OrdinaryPassesWriteTheListedTextsFromTheListedCells) {
    std::map<Key, std::set<RatioCell>> evaluated;
    for (int section = 1; section <= kLastSection; ++section)
        for (int row = 1; row <= kLastRow; ++row)
            for (int column = kFirstColumn; column <= kLastColumn; ++column)
                for (double value : {5.0, -5.0}) {
                    std::vector<LoadRow> rows;
                    for (int vo : kForms)
                        rows.push_back(loadRow(vo, section, row, {{column, value}}));
                    const auto load =
                        OrdinaryLoad::fromRows(kRatioInstitution, kRatioForm, std::move(rows));
                    for (int pass = 0; pass <= 19; ++pass) {
                        Protocol out;
                        checkOrdinaryPass(load, pass, out);
                        for (const ErrorEntry& e : out)
                            evaluated[{false, pass, e.section, e.name, e.vo}].insert(
                                {section, row, column});
                    }
                }
    expectSameReads(cataloguedReads(false), evaluated);
}

TEST(RatioCatalogue, ClassifierPassesWriteTheListedTextsFromTheListedColumns) {
    // Row numbers of one and of two digits.
    for (int row : {1, 4, 12}) {
        SCOPED_TRACE("row " + std::to_string(row));
        std::map<Key, std::set<RatioCell>> evaluated;
        for (int section = 1; section <= kLastSection; ++section)
            for (int column = kFirstColumn; column <= kLastColumn; ++column)
                for (double value : {5.0, -5.0}) {
                    std::vector<LoadRow> rows;
                    for (int vo : kForms)
                        rows.push_back(
                            loadRow(vo, section, row, {{column, value}}, kClassifierDic));
                    const auto load =
                        ClassifierLoad::fromRows(kRatioInstitution, kRatioForm, std::move(rows));
                    for (int pass = 1; pass <= 19; ++pass) {
                        Protocol out;
                        checkClassifierPass(load, pass, out);
                        for (const ErrorEntry& e : out)
                            evaluated[{true, pass, e.section, e.name, e.vo}].insert(
                                {section, row, column});
                    }
                }
        expectSameReads(cataloguedReads(true, row), evaluated);
    }
}

// The entries of a pass under one form of study come in the catalogue's
// order (inside classifier rows: row by row, each row in the catalogue's
// order). Random institutions break most ratios at once.
std::vector<std::string> listedNames(bool classifier, int pass, int vo, int row = 0) {
    std::vector<std::string> names;
    for (const CatalogueRatio& r : ratioCatalogue())
        if (r.classifierPass == classifier && r.pass == pass &&
            std::find(r.forms.begin(), r.forms.end(), vo) != r.forms.end())
            names.push_back(replaced(r.name, kClassifierRowPlaceholder, std::to_string(row)));
    return names;
}

// The names in the order given, each found after the one before.
void expectInOrder(const std::vector<std::string>& written, const std::vector<std::string>& listed,
                   const std::string& what) {
    auto at = listed.begin();
    for (const std::string& name : written) {
        const auto found = std::find(at, listed.end(), name);
        if (found == listed.end()) {
            ADD_FAILURE() << what << ": \"" << name << "\" out of the catalogue's order";
            return;
        }
        at = found + 1;
    }
}

TEST(RatioCatalogue, EntriesComeInTheCataloguesOrder) {
    std::mt19937 random(7);
    std::size_t entries = 0;
    for (int round = 0; round < 8; ++round) {
        std::vector<LoadRow> ordinary, classifier;
        for (int vo : kForms)
            for (int section = 1; section <= kLastSection; ++section)
                for (int row = 1; row <= kLastRow; ++row) {
                    if (random() % 8 == 0)
                        continue; // a missing row
                    LoadRow r = loadRow(vo, section, row, {});
                    for (auto& v : r.values)
                        v = double(random() % 4);
                    ordinary.push_back(r);
                    r.dicVal = 1 + random() % 3;
                    classifier.push_back(r);
                }
        const auto ordinaryLoad =
            OrdinaryLoad::fromRows(kRatioInstitution, kRatioForm, std::move(ordinary));
        for (int pass = 0; pass <= 19; ++pass) {
            Protocol out;
            checkOrdinaryPass(ordinaryLoad, pass, out);
            entries += out.size();
            for (int vo : kForms) {
                std::vector<std::string> written;
                for (const ErrorEntry& e : out)
                    if (e.vo == vo)
                        written.push_back(e.name);
                expectInOrder(written, listedNames(false, pass, vo),
                              "pass " + std::to_string(pass) + " vo " + std::to_string(vo));
            }
        }
        const auto classifierLoad =
            ClassifierLoad::fromRows(kRatioInstitution, kRatioForm, std::move(classifier));
        for (int pass = 1; pass <= 19; ++pass) {
            Protocol out;
            checkClassifierPass(classifierLoad, pass, out);
            entries += out.size();
            // Consecutive entries of one classifier row.
            for (std::size_t i = 0; i < out.size();) {
                std::size_t end = i;
                std::vector<std::string> written;
                while (end < out.size() && out[end].vo == out[i].vo &&
                       out[end].strk == out[i].strk && out[end].dicVal == out[i].dicVal)
                    written.push_back(out[end++].name);
                expectInOrder(written, listedNames(true, pass, out[i].vo, out[i].strk),
                              "classifier pass " + std::to_string(pass));
                i = end;
            }
        }
    }
    EXPECT_GT(entries, ratioCatalogue().size());
}

} // namespace
