// The results store on a real SQLite file and on a real PostgreSQL server that the test starts:
// the schema made and refused, determinations written whole or not at all, read back figure for
// figure, rejected but never removed. The same tests on both engines.
#include "records/calibration.h"
#include "records/duplicates.h"
#include "records/store.h"
#include "records/storeinternal.h"
#include "session/calibrationseries.h"
#include "tests/pgserver.h"
#include "tests/support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

using rec::Determination;
using rec::Filter;
using rec::Location;
using rec::Store;

namespace {

Determination sampleDetermination() {
    Determination d;
    d.kind = Determination::Kind::Sample;
    d.sampleCode = QStringLiteral("CAR-2026-0147");
    d.description = QStringLiteral("Carvão vegetal, lote 12");
    d.operatorName = QStringLiteral("Ana Souza");
    d.calorimeter = QStringLiteral("BC-200 nº 1");
    d.testDate = QDate(2026, 12, 8);
    d.dataFile = QStringLiteral("/dados/ensaios 8-12.dat");
    d.testNumber = 5;
    d.testOccurrence = 2;
    // Each call another test (one test is one determination): its external readings differ.
    static int made = 0;
    ++made;
    for (int i = 1; i <= 200; ++i)
        d.readings.push_back({i, (i - 1) * 5 / 60.0, 22.0 + i / 1023.0, 21.5 + 1.0 / 3.0 + made / 1024.0});
    eval::Result& r = d.result;
    r.method = eval::Method::Dickinson;
    r.automatic = true;
    r.periods = {0, 2.9166666666666665, 11.333333333333334, 13.916666666666666};
    r.thetaA = 22.1173020527859;
    r.thetaC = 24.1700879765396;
    r.ta = 3.0;
    r.tc = 11.25;
    r.driftFore = 0.0012;
    r.driftAfter = -0.0034;
    r.meanFore = 22.11;
    r.meanAfter = 24.16;
    r.riseObserved = 2.0527859237537;
    r.riseCorrected = 2.0353;
    r.b = 4.25;
    r.countFore = 36;
    r.countMain = 101;
    r.countAfter = 31;
    r.energyEquivalent = 10100.5;
    r.grossCalorificValue = 29871.25;
    r.warnings = {QStringLiteral("O período inicial tem menos de 5 min (2.92 min)."),
                  QStringLiteral("A correção de Dickinson passa de 1 % da elevação.")};
    d.calorimetry.mode = eval::Calorimetry::Mode::Sample;
    d.calorimetry.mass = 0.9821;
    d.calorimetry.energyEquivalent = 10100.5;
    d.calorimetry.fuse = 50;
    d.calorimetry.acid = 12.5;
    d.calorimetry.sulfur = 0;
    return d;
}

enum class Engine { SQLite, PostgreSQL };

// A fresh database on the engine of the test.
class Db : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::SQLite) {
            where_ = *Location::parse(dir.filePath("resultados.sqlite"), nullptr);
            return;
        }
        PostgresServer& pg = PostgresServer::instance();
        if (!pg.why().isEmpty())
            FAIL() << "PostgreSQL for the tests: " << pg.why().toStdString();
        static int n = 0;
        const QString name = QStringLiteral("resultados_%1").arg(++n);
        where_ = *Location::parse(QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(pg.port()).arg(name), nullptr);
        outside([&](QSqlQuery& q) { ASSERT_TRUE(q.exec("CREATE DATABASE " + name)) << q.lastError().text().toStdString(); },
                "postgres");
    }

    std::unique_ptr<Store> open(QString* error = nullptr) {
        QString why;
        auto s = Store::open(where_, &why);
        if (error)
            *error = why;
        EXPECT_TRUE(s || error) << why.toStdString();
        return s;
    }
    // Direct SQL on the database, as another program would do it.
    void sql(const QString& statement) {
        outside([&](QSqlQuery& q) { ASSERT_TRUE(q.exec(statement)) << statement.toStdString(); });
    }
    // The same, as `user`, when the statement may be refused: the reason, or empty.
    QString sqlAs(const QString& statement, const QString& user = {}) {
        QString why;
        const QString was = where_.user;
        if (!user.isEmpty())
            where_.user = user;
        outside([&](QSqlQuery& q) {
            if (!q.exec(statement))
                why = q.lastError().text();
        });
        where_.user = was;
        return why;
    }
    void sqlWith(const std::function<void(QSqlQuery&)>& f) { outside(f); }
    // A database of its own, for one case of a table.
    void fresh(int n) {
        if (GetParam() == Engine::SQLite) {
            where_.path = dir.filePath(QStringLiteral("caso%1.sqlite").arg(n));
            return;
        }
        const QString name = QStringLiteral("%1_caso%2").arg(base_.isEmpty() ? (base_ = where_.database) : base_).arg(n);
        outside([&](QSqlQuery& q) { ASSERT_TRUE(q.exec("CREATE DATABASE " + name)) << q.lastError().text().toStdString(); },
                "postgres");
        where_.database = name;
    }
    Location where() const { return where_; }
    // What one who owns the database can do: take away the triggers that keep the trail from
    // being changed.
    void unfreezeTrail() {
        if (GetParam() == Engine::SQLite) {
            sql("DROP TRIGGER audit_trail_no_update");
            sql("DROP TRIGGER audit_trail_no_delete");
        } else {
            sql("DROP TRIGGER audit_trail_frozen ON audit_trail");
        }
    }

    QTemporaryDir dir;

private:
    void outside(const std::function<void(QSqlQuery&)>& f, const QString& database = {}) {
        {
            const bool pg = where_.kind == Location::Kind::PostgreSQL;
            QSqlDatabase db = QSqlDatabase::addDatabase(pg ? "QPSQL" : "QSQLITE", "outside");
            if (pg) {
                db.setHostName(where_.host);
                db.setPort(where_.port);
                db.setUserName(where_.user);
                db.setDatabaseName(database.isEmpty() ? where_.database : database);
            } else {
                db.setDatabaseName(where_.path);
            }
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            f(q);
        }
        QSqlDatabase::removeDatabase("outside");
    }

    Location where_;
    QString base_;
};

std::string engineName(const testing::TestParamInfo<Engine>& i) {
    return i.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

} // namespace

TEST(Records, LocationsAreAPathOrAServer) {
    struct Case { const char* text; bool ok; Location::Kind kind; const char* user, *host, *db; int port; } cases[] = {
        {"/lab/resultados.sqlite", true, Location::Kind::SQLite, "", "", "", 5432},
        {"C:/Lab/resultados.sqlite", true, Location::Kind::SQLite, "", "", "", 5432},
        {"postgresql://lab@servidor/resultados", true, Location::Kind::PostgreSQL, "lab", "servidor", "resultados", 5432},
        {"postgres://servidor:6543/bc", true, Location::Kind::PostgreSQL, "", "servidor", "bc", 6543},
        {"postgresql://lab:segredo@servidor/resultados", false, {}, "", "", "", 0}, // no password in config.xml
        {"postgresql://lab@servidor:99999/resultados", false, {}, "", "", "", 0},
        {"postgresql://servidor", false, {}, "", "", "", 0},
    };
    for (const auto& c : cases) {
        QString why;
        const auto l = Location::parse(QString::fromUtf8(c.text), &why);
        ASSERT_EQ(bool(l), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(why.contains("postgresql://usuário@servidor:porta/banco")) << why.toStdString();
            continue;
        }
        EXPECT_EQ(l->kind, c.kind) << c.text;
        if (c.kind == Location::Kind::SQLite) {
            EXPECT_EQ(l->path, QString::fromUtf8(c.text));
            continue;
        }
        EXPECT_EQ(l->user, c.user);
        EXPECT_EQ(l->host, c.host);
        EXPECT_EQ(l->database, c.db);
        EXPECT_EQ(l->port, c.port);
    }
    const auto byDefault = Location::parse({}, nullptr);
    ASSERT_TRUE(byDefault);
    EXPECT_TRUE(byDefault->path.endsWith("/resultados.sqlite"));
}

TEST_P(Db, ADeterminationComesBackFigureForFigure) {
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schemaVersion(), rec::kSchemaVersion);
    const Determination d = sampleDetermination();
    QString why;
    const auto id = s->record(d, &why);
    ASSERT_TRUE(id) << why.toStdString();
    s.reset(); // read back through a new connection, as another day would
    s = open();
    const auto back = s->determination(*id, &why);
    ASSERT_TRUE(back) << why.toStdString();
    EXPECT_EQ(back->id, *id);
    EXPECT_EQ(back->sampleCode, d.sampleCode);
    EXPECT_EQ(back->description, d.description);
    EXPECT_EQ(back->operatorName, d.operatorName);
    EXPECT_EQ(back->calorimeter, d.calorimeter);
    EXPECT_EQ(back->testDate, d.testDate);
    EXPECT_LE(qAbs(back->recordedUtc.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(back->recordedUtc.timeSpec(), Qt::UTC);
    EXPECT_EQ(back->dataFile, d.dataFile);
    EXPECT_EQ(back->testNumber, 5);
    EXPECT_EQ(back->testOccurrence, 2);
    EXPECT_EQ(back->readings, d.readings); // every double to the last bit
    EXPECT_EQ(back->readingsSha256, rec::readingsDigest(d.readings));
    EXPECT_EQ(back->readingsSha256.size(), 64);
    const eval::Result &r = back->result, &e = d.result;
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.automatic, e.automatic);
    for (auto [a, b] : {std::pair{r.periods.a, e.periods.a}, {r.periods.b, e.periods.b}, {r.periods.c, e.periods.c},
                        {r.periods.d, e.periods.d}, {r.thetaA, e.thetaA}, {r.thetaC, e.thetaC},
                        {r.driftFore, e.driftFore}, {r.driftAfter, e.driftAfter}, {r.meanFore, e.meanFore},
                        {r.meanAfter, e.meanAfter}, {r.riseObserved, e.riseObserved}, {r.riseCorrected, e.riseCorrected},
                        {r.ta, e.ta}, {r.tc, e.tc}})
        EXPECT_EQ(a, b);
    EXPECT_EQ(r.b, e.b);
    EXPECT_EQ(std::tuple(r.countFore, r.countMain, r.countAfter), std::tuple(e.countFore, e.countMain, e.countAfter));
    EXPECT_EQ(r.energyEquivalent, e.energyEquivalent);
    EXPECT_EQ(r.grossCalorificValue, e.grossCalorificValue);
    EXPECT_EQ(r.warnings, e.warnings);
    EXPECT_EQ(back->calorimetry.mode, eval::Calorimetry::Mode::Sample);
    EXPECT_EQ(back->calorimetry.mass, 0.9821);
    EXPECT_EQ(back->calorimetry.fuse, 50);
    EXPECT_EQ(back->calorimetry.acid, 12.5);
    EXPECT_FALSE(back->rejected());
}

// Texts as the lab means them: what is stored is what the trail hashes, whatever was pasted in;
// a control character in a one-line field is refused with the field's name.
TEST_P(Db, TextsAreKeptAsTheLabMeansThemAndTheTrailAgrees) {
    auto s = open();
    ASSERT_TRUE(s);
    const QString nfdAcid = QStringLiteral("a\u0301cido benzo\u0301ico"); // accents as separate marks
    struct Case {
        QString typed, kept;
    } cases[] = {
        {QStringLiteral("\uFEFFCAR-1"), QStringLiteral("CAR-1")},       // a byte-order mark pasted in
        {QStringLiteral("  CAR-2 \u200B"), QStringLiteral("CAR-2")},    // spaces and a zero-width space
        {nfdAcid, nfdAcid.normalized(QString::NormalizationForm_C)},
        {QStringLiteral("\u200Fعينة-3"), QStringLiteral("عينة-3")},     // a direction mark before Arabic
        {QStringLiteral("amostra 🔥 4"), QStringLiteral("amostra 🔥 4")},
        {QString(10000, QLatin1Char('x')), QString(10000, QLatin1Char('x'))},
    };
    QString why;
    for (const Case& c : cases) {
        Determination d = sampleDetermination();
        d.sampleCode = c.typed;
        d.description = c.typed;
        d.operatorName = QStringLiteral("\uFEFF Ana ");
        const auto id = s->record(d, &why);
        ASSERT_TRUE(id) << why.toStdString();
        const auto back = s->determination(*id, &why);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->sampleCode, c.kept);
        EXPECT_EQ(back->description, c.kept);
        EXPECT_EQ(back->operatorName, "Ana");
        Filter f;
        f.sample = c.typed;
        EXPECT_EQ(s->list(f, &why)->size(), 1) << "found by the code as typed";
    }
    ASSERT_TRUE(s->reject(1, QStringLiteral("\uFEFFmassa errada"), &why)) << why.toStdString();
    const auto trail = s->verify(&why);
    ASSERT_TRUE(trail) << why.toStdString();
    EXPECT_TRUE(trail->intact) << trail->problem.toStdString();
    for (const QString& bad : {QStringLiteral("CAR\n5"), QStringLiteral("CAR\t5"), QStringLiteral("CAR\x1b[31m5")}) {
        Determination d = sampleDetermination();
        d.sampleCode = bad;
        EXPECT_FALSE(s->record(d, &why));
        EXPECT_TRUE(why.startsWith("O código da amostra tem um caractere de controle")) << why.toStdString();
    }
    EXPECT_FALSE(s->reject(2, QStringLiteral("linha 1\nlinha 2"), &why));
    EXPECT_TRUE(why.startsWith("O motivo tem um caractere de controle")) << why.toStdString();

    // An earlier version could keep a text written otherwise than its trail entry (here the
    // row takes the mark back): no change, said in its own words, and the record can still be
    // rejected. Any other difference is still a change.
    sql(QStringLiteral("UPDATE determinations SET sample_code = '\uFEFF' || sample_code || ' ' WHERE id = 2"));
    auto old = s->verify(&why);
    ASSERT_TRUE(old) << why.toStdString();
    EXPECT_TRUE(old->intact) << old->problem.toStdString();
    EXPECT_EQ(old->normalisedOnly, QStringList{"a determinação 2"});
    ASSERT_TRUE(s->reject(2, QStringLiteral("massa errada"), &why)) << why.toStdString();
    old = s->verify(&why);
    EXPECT_TRUE(old->intact) << old->problem.toStdString();
    sql(QStringLiteral("UPDATE determinations SET sample_code = 'CAR-9' WHERE id = 3"));
    old = s->verify(&why);
    EXPECT_FALSE(old->intact);
    EXPECT_EQ(old->brokenDetermination, 3);
}

TEST_P(Db, WhatTheSchemaForbidsIsRefusedWholeWithItsReason) {
    struct Case { const char* name; std::function<void(Determination&)> spoil; const char* reason; } cases[] = {
        {"no sample code", [](Determination& d) { d.sampleCode = "  "; }, "sample_code"},
        {"no operator", [](Determination& d) { d.operatorName.clear(); }, "operator"},
        {"no calorimeter", [](Determination& d) { d.calorimeter.clear(); }, "Calorímetro"},
        {"no test date", [](Determination& d) { d.testDate = {}; }, "test_date"},
        {"a reading twice", [](Determination& d) { d.readings.push_back(d.readings.front()); }, "Leitura 1"},
    };
    auto s = open();
    ASSERT_TRUE(s);
    for (const auto& c : cases) {
        Determination d = sampleDetermination();
        c.spoil(d);
        QString why;
        EXPECT_FALSE(s->record(d, &why)) << c.name;
        EXPECT_TRUE(why.contains(c.reason)) << c.name << ": " << why.toStdString();
    }
    // Nothing of any refused determination was kept, not even its calorimeter or first rows.
    QString why;
    const auto all = s->list(&why);
    ASSERT_TRUE(all) << why.toStdString();
    EXPECT_TRUE(all->isEmpty());
    ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
    EXPECT_EQ(s->list(&why)->size(), 1);
}

TEST_P(Db, ARejectedDeterminationStaysWithItsReason) {
    auto s = open();
    ASSERT_TRUE(s);
    QString why;
    const auto first = s->record(sampleDetermination(), &why);
    Determination cal = sampleDetermination();
    cal.kind = Determination::Kind::Calibration;
    cal.calorimeter = "BC-200 nº 2";
    const auto second = s->record(cal, &why);
    ASSERT_TRUE(first && second) << why.toStdString();
    EXPECT_FALSE(s->reject(*first, "  ", &why));
    EXPECT_EQ(why, "Informe o motivo da rejeição.");
    ASSERT_TRUE(s->reject(*first, "Massa pesada errada", &why)) << why.toStdString();
    EXPECT_FALSE(s->reject(*first, "de novo", &why));
    EXPECT_TRUE(why.contains("já foi rejeitada"));
    EXPECT_FALSE(s->reject(999, "nenhuma", &why));
    const auto all = s->list(&why);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->at(0).id, *second); // newest first
    EXPECT_EQ(all->at(0).kind, Determination::Kind::Calibration);
    EXPECT_EQ(all->at(0).calorimeter, "BC-200 nº 2");
    EXPECT_TRUE(all->at(0).readings.empty()); // the list leaves the readings out
    EXPECT_TRUE(all->at(1).rejected());
    EXPECT_EQ(all->at(1).rejectedReason, "Massa pesada errada");
    EXPECT_TRUE(all->at(1).rejectedUtc.isValid());
}

// Each condition of a list, alone and together, against the determinations it must hold.
TEST_P(Db, AListHoldsWhatItsFilterAsksFor) {
    auto s = open();
    ASSERT_TRUE(s);
    struct Made { const char* sample; bool calibration; const char* calorimeter; QDate date; bool rejected; };
    const Made made[] = {
        {"CAR-01", false, "BC-200 nº 1", QDate(2026, 11, 30), false},  // 1
        {"CAR-01", false, "BC-200 nº 2", QDate(2026, 12, 1), true},    // 2
        {"car-01b", false, "BC-200 nº 1", QDate(2026, 12, 2), false},  // 3
        {"AB-7", true, "BC-200 nº 1", QDate(2026, 12, 2), false},      // 4
        {"50%_x", false, "BC-200 nº 2", QDate(2026, 12, 9), false},    // 5
    };
    QString why;
    for (const Made& m : made) {
        Determination d = sampleDetermination();
        d.sampleCode = QString::fromUtf8(m.sample);
        d.kind = m.calibration ? Determination::Kind::Calibration : Determination::Kind::Sample;
        d.calorimeter = QString::fromUtf8(m.calorimeter);
        d.testDate = m.date;
        const auto id = s->record(d, &why);
        ASSERT_TRUE(id) << why.toStdString();
        if (m.rejected) {
            ASSERT_TRUE(s->reject(*id, "massa errada", &why));
        }
    }
    using K = Determination::Kind;
    using St = Filter::Status;
    // Each filter names only the conditions it sets; the rest stay as they are by default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    struct Case { const char* name; Filter f; QList<qint64> ids; } cases[] = {
        {"everything", {}, {5, 4, 3, 2, 1}},
        {"exact code", {"CAR-01"}, {2, 1}},
        {"exact code, another case", {"car-01"}, {}},
        {"part of a code, any case", {"car-01", true}, {3, 2, 1}},
        {"the part's % and _ are letters", {"%_", true}, {5}},
        {"kind", {{}, false, K::Calibration}, {4}},
        {"calorimeter", {{}, false, {}, "BC-200 nº 2"}, {5, 2}},
        {"since, the day included", {{}, false, {}, {}, QDate(2026, 12, 2)}, {5, 4, 3}},
        {"until, the day included", {{}, false, {}, {}, {}, QDate(2026, 12, 1)}, {2, 1}},
        {"valid", {{}, false, {}, {}, {}, {}, St::Valid}, {5, 4, 3, 1}},
        {"rejected", {{}, false, {}, {}, {}, {}, St::Rejected}, {2}},
        {"all together", {"CAR", true, K::Sample, "BC-200 nº 1", QDate(2026, 12, 1), QDate(2026, 12, 2), St::Valid}, {3}},
    };
#pragma GCC diagnostic pop
    for (const Case& c : cases) {
        const auto list = s->list(c.f, &why);
        ASSERT_TRUE(list) << c.name << ": " << why.toStdString();
        QList<qint64> ids;
        for (const Determination& d : *list)
            ids << d.id;
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    const auto names = s->calorimeters(&why);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QStringList{"BC-200 nº 1", "BC-200 nº 2"}));
}

TEST_P(Db, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(open()); // opened again: nothing to do
    sql("UPDATE schema_version SET version = 99");
    QString why;
    EXPECT_FALSE(open(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("versão mais nova do programa (esquema 99; este programa conhece até o %1)")
                                 .arg(rec::kSchemaVersion)))
        << why.toStdString();
}

// A database of the first schema (without the net value's columns) is brought up to date on
// opening, its records kept; the new figures then go with the next records.
TEST_P(Db, AFirstSchemaDatabaseIsMigratedWithItsRecords) {
    QString why;
    {
        auto s = open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
    }
    // What the later steps added goes, so the database is one of the first schema.
    sql("DROP TABLE signatures");
    sql("DROP TABLE signing_users");
    sql("DROP TABLE samples");
    sql("DROP TABLE audit_trail");
    sql("DROP TABLE series");
    if (GetParam() == Engine::PostgreSQL) {
        sql("DROP FUNCTION audit_trail_user");
        sql("DROP FUNCTION audit_trail_frozen");
        sql("DROP FUNCTION determinations_server_time CASCADE");
        sql("DROP FUNCTION readings_with_their_determination CASCADE");
        sql("DROP FUNCTION signatures_signer");
        sql("DROP FUNCTION signatures_frozen");
    }
    for (const char* c : {"rule", "min_runs", "max_rsd"})
        sql(QStringLiteral("ALTER TABLE calorimeters DROP COLUMN %1").arg(c));
    for (const char* c : {"series", "check_certified", "check_tolerance", "active_series", "replaces", "sample_entry", "mass_source"})
        sql(QStringLiteral("ALTER TABLE determinations DROP COLUMN %1").arg(c));
    sql("DROP INDEX determinations_by_readings");
    sql("DROP INDEX determinations_by_sample");
    sql("DROP INDEX determinations_by_calorimeter");
    for (const char* c : {"moisture", "hydrogen_dry", "oxygen_nitrogen_dry", "net_calorific_value", "inputs_given",
                          "aid", "energy_equivalent_source", "ta", "tc"})
        sql(QStringLiteral("ALTER TABLE determinations DROP COLUMN %1").arg(c));
    sql("UPDATE schema_version SET version = 1");
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schemaVersion(), rec::kSchemaVersion);
    const auto old = s->determination(1, &why);
    ASSERT_TRUE(old) << why.toStdString();
    EXPECT_EQ(old->sampleCode, "CAR-2026-0147");
    EXPECT_FALSE(old->netCalorificValue);
    EXPECT_EQ(old->inputsGiven, "{}");
    EXPECT_EQ(old->calorimetry.aid, 0);
    EXPECT_EQ(old->energyEquivalentSource, "");
    EXPECT_EQ(old->result.ta, old->result.periods.b); // the main period's limits stand for θa's and θc's times
    EXPECT_EQ(old->result.tc, old->result.periods.c);
    Determination d = sampleDetermination();
    d.calorimetry.aid = 4600;
    d.energyEquivalentSource = "config.xml";
    d.moisture = 8;
    d.hydrogenDry = 5;
    d.netCalorificValue = 25167.528;
    d.inputsGiven = R"({"hydrogen_pct":5,"moisture_pct":8})";
    const auto id = s->record(d, &why);
    ASSERT_TRUE(id) << why.toStdString();
    const auto back = s->determination(*id, &why);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moisture, 8);
    EXPECT_EQ(back->hydrogenDry, 5);
    EXPECT_FALSE(back->oxygenNitrogenDry);
    EXPECT_EQ(back->netCalorificValue, 25167.528);
    EXPECT_EQ(back->inputsGiven, d.inputsGiven);
    EXPECT_EQ(back->calorimetry.aid, 4600);
    EXPECT_EQ(back->energyEquivalentSource, "config.xml");
    // The record of before entered the trail with the migration, its calorimeter and first series too.
    const auto trail = s->verify(&why);
    ASSERT_TRUE(trail) << why.toStdString();
    EXPECT_TRUE(trail->intact) << trail->problem.toStdString();
    const auto adopted = s->history(1, &why);
    ASSERT_TRUE(adopted);
    ASSERT_EQ(adopted->size(), 3);
    EXPECT_EQ(adopted->first().action, "adocao");
    // The columns later steps added, entered too: one entry a step.
    EXPECT_EQ(adopted->at(1).action, "esquema");
    EXPECT_EQ(adopted->last().action, "esquema");
    const auto series = s->series(back->calorimeter, &why);
    ASSERT_TRUE(series);
    ASSERT_EQ(series->size(), 1);
    EXPECT_EQ(series->first().reason, "primeira série");
}

namespace {

Determination calibration(double w, const QDate& day) {
    Determination d = sampleDetermination();
    d.kind = Determination::Kind::Calibration;
    d.sampleCode = QStringLiteral("AB-2026");
    d.calorimetry.mode = eval::Calorimetry::Mode::Calibration;
    d.result.energyEquivalent = w;
    d.result.grossCalorificValue.reset();
    d.testDate = day;
    return d;
}

// A benzoic acid run recorded as a sample, standing for `w` on the chart: mass 1 g, a rise
// of 1 K and no corrections, so the W its certificate gives is the certificate's value.
Determination checkStandard(double w) {
    Determination d = sampleDetermination();
    d.sampleCode = QStringLiteral("AB-verificação");
    d.calorimetry.mass = 1;
    d.calorimetry.fuse = d.calorimetry.acid = 0;
    d.result.riseCorrected = 1;
    d.checkCertified = w;
    d.checkTolerancePercent = 0.2;
    return d;
}

} // namespace

// Calibrations join their calorimeter's current series; a new series keeps the old one; the
// rule is the calorimeter's own; the chart's centre and limits are a hand computation's.
TEST_P(Db, SeriesKeepTheirCalibrationsAndTheChartItsLimits) {
    auto s = open();
    ASSERT_TRUE(s);
    QString why;
    const QDate day(2026, 12, 1);
    for (const double w : {10000.0, 10010.0, 9990.0, 10005.0, 9995.0})
        ASSERT_TRUE(s->record(calibration(w, day), &why)) << why.toStdString();
    // Check standards standing for 10 005 (within ±2 s), 10 020 (2,5 s) and 10 030 (3,8 s).
    for (const double w : {10005.0, 10020.0, 10030.0})
        ASSERT_TRUE(s->record(checkStandard(w), &why)) << why.toStdString();
    EXPECT_FALSE(s->newSeries("BC-200 nº 1", "  ", &why));
    EXPECT_FALSE(s->newSeries("BC-200 nº 9", "troca de peça", &why));
    EXPECT_TRUE(why.contains("\"BC-200 nº 9\" não consta")) << why.toStdString();
    const auto second = s->newSeries("BC-200 nº 1", "troca de peça", &why);
    ASSERT_EQ(second, 2) << why.toStdString();
    const auto id = s->record(calibration(10100, day.addDays(1)), &why);
    ASSERT_TRUE(id);
    EXPECT_EQ(s->determination(*id, &why)->series, 2);

    const auto all = ses::calibrationSeries(*s, "BC-200 nº 1", std::nullopt, &why);
    ASSERT_TRUE(all) << why.toStdString();
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ((*all)[0].runs.size(), 5);
    EXPECT_TRUE((*all)[0].verdict.accepted) << (*all)[0].verdict.reason.toStdString();
    EXPECT_EQ((*all)[1].series.reason, "troca de peça");
    EXPECT_EQ((*all)[1].runs.size(), 1);
    // The current series is not accepted: a sample warns, and takes no series W.
    const auto current = ses::currentSeries(*s, "BC-200 nº 1", &why);
    ASSERT_TRUE(current);
    const ses::SeriesEnergyEquivalent e = ses::seriesEnergyEquivalent(*current);
    EXPECT_FALSE(e.w);
    EXPECT_TRUE(e.warning.contains("não tem série de calibração aceita (1 de 5 corridas)")) << e.warning.toStdString();
    // The lab's rule, set for the calorimeter, judges it from then on.
    ASSERT_TRUE(s->setCalibrationRule("BC-200 nº 1", {rec::CalibrationRule::Preset::Laboratorio, 2, 0.5}, &why));
    EXPECT_EQ(s->calibrationRule("BC-200 nº 1", &why)->preset, rec::CalibrationRule::Preset::Laboratorio);

    const auto chart = ses::controlChart(*s, "BC-200 nº 1", &why);
    ASSERT_TRUE(chart) << why.toStdString();
    ASSERT_EQ(chart->segments.size(), 2);
    const auto& first = chart->segments[0];
    // Mean 10 000; deviations 0, 10, −10, 5, −5: s = √(250/4).
    ASSERT_TRUE(first.centre);
    EXPECT_DOUBLE_EQ(*first.centre, 10000);
    EXPECT_DOUBLE_EQ(*first.s, std::sqrt(62.5));
    EXPECT_EQ(first.count, 8);
    QList<int> zones;
    QList<bool> checks;
    for (int i = first.first; i < first.first + first.count; ++i) {
        zones << chart->points[i].zone;
        checks << chart->points[i].checkStandard;
    }
    // s = 7,906: the calibrations lie within 1,3 s; the check standards at 0,6 s, 2,5 s and 3,8 s.
    EXPECT_EQ(zones, (QList<int>{0, 0, 0, 0, 0, 0, 2, 3}));
    EXPECT_EQ(checks, (QList<bool>{false, false, false, false, false, true, true, true}));
    EXPECT_EQ(chart->segments[1].count, 1);
    EXPECT_FALSE(chart->segments[1].centre); // one run is no series yet
}

// A change made behind the program — a record's figure, a reading, an entry's text, the
// entries' order, a removed or added entry, a series, a rule — is named at its place.
TEST_P(Db, TheAuditTrailNamesWhatWasChangedBehindIt) {
    struct Case {
        const char* name;
        std::function<void()> tamper;
        qint64 entry, determination;
        const char* says;
    };
    // Entries: 1 the calorimeter, 2 its first series, 3 and 4 the records, 5 the rejection,
    // 6 the second series.
    auto swapEntries = [&] {
        sqlWith([](QSqlQuery& q) {
            const char* columns = "at_utc, user_name, action, target, determination_id, subject, before_state, after_state,"
                                  " prev_sha256, sha256";
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT %1 FROM audit_trail WHERE id IN (3, 4) ORDER BY id").arg(columns)));
            QList<QVariantList> rows;
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < 10; ++i)
                    row << q.value(i);
                rows << row;
            }
            ASSERT_EQ(rows.size(), 2);
            for (int k = 0; k < 2; ++k) {
                q.prepare(QStringLiteral("UPDATE audit_trail SET at_utc = ?, user_name = ?, action = ?, target = ?,"
                                         " determination_id = ?, subject = ?, before_state = ?, after_state = ?,"
                                         " prev_sha256 = ?, sha256 = ? WHERE id = ?"));
                for (const QVariant& v : rows[1 - k])
                    q.addBindValue(v);
                q.addBindValue(3 + k);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        });
    };
    const QString next = QStringLiteral("(SELECT sha256 FROM audit_trail WHERE id = 6)");
    // One who knows how entries are hashed renames the calorimeter and adds a "rule change"
    // entry that links and hashes right: the trail still names it, a rule change renames nothing.
    // One who knows how entries are hashed adds an entry that links and hashes right: `before`
    // and `after` are the states entries `from` and `to` recorded, `after` edited by `edit`.
    auto forge = [&](const QString& action, const QString& target, const QVariant& determination, int from, int to,
                     const std::function<QString(QString)>& edit = {}) {
        sqlWith([&](QSqlQuery& q) {
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT (SELECT after_state FROM audit_trail WHERE id = %1), after_state, at_utc,"
                                              " user_name, (SELECT sha256 FROM audit_trail ORDER BY id DESC LIMIT 1)"
                                              " FROM audit_trail WHERE id = %2")
                                   .arg(from)
                                   .arg(to)) &&
                        q.next());
            const QString before = from ? q.value(0).toString() : QString(""),
                          after = edit ? edit(q.value(1).toString()) : q.value(1).toString();
            const QString at = q.value(2).toString(), user = q.value(3).toString(), prev = q.value(4).toString();
            const QJsonArray fields{at, user, action, target,
                                    determination.isNull() ? QJsonValue() : QJsonValue(determination.toString()),
                                    "BC-200 nº 1", before, after, prev};
            const QString own = QCryptographicHash::hash(QJsonDocument(fields).toJson(QJsonDocument::Compact),
                                                         QCryptographicHash::Sha256).toHex();
            q.prepare("INSERT INTO audit_trail (at_utc, user_name, action, target, determination_id, subject, before_state,"
                      " after_state, prev_sha256, sha256) VALUES (?, ?, ?, ?, ?, 'BC-200 nº 1', ?, ?, ?, ?)");
            for (const QVariant& v : QVariantList{at, user, action, target, determination, before, after, prev, own})
                q.addBindValue(v);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        });
    };
    const QVariant none(QMetaType::fromType<qlonglong>());
    // The calorimeter renamed, and a "rule change" that renames it.
    auto forgeRename = [&] {
        sql("UPDATE calorimeters SET name = 'BC-200 nº 9'");
        forge("regra", "calorimetro:1", none, 1, 1, [](QString s) { return s.replace("BC-200 nº 1", "BC-200 nº 9"); });
    };
    // The rejection undone, and a "rejection" from the rejected state back to the valid one.
    auto forgeUnrejection = [&] {
        sql("UPDATE determinations SET rejected_reason = NULL, rejected_utc = NULL WHERE id = 1");
        forge("rejeicao", "determinacao:1", qlonglong(1), 5, 3);
    };
    const Case cases[] = {
        {"a record's figure", [&] { sql("UPDATE determinations SET gross_calorific_value = 29971.25 WHERE id = 1"); }, 0, 1,
         "a determinação 1 difere do que a entrada 5 da trilha registrou"},
        {"a reading", [&] { sql("UPDATE readings SET tint = tint + 0.001 WHERE determination_id = 2 AND sub_reg = 2"); }, 0, 2,
         "as leituras da determinação 2 não são as que foram registradas"},
        {"an entry's text", [&] { unfreezeTrail(); sql("UPDATE audit_trail SET subject = 'BC-200 nº 2' WHERE id = 3"); }, 3, 0,
         "a entrada 3 foi alterada depois de escrita"},
        {"the entries' order", [&] { unfreezeTrail(); swapEntries(); }, 3, 0, "a entrada 3 não segue a entrada 2"},
        {"a removed entry", [&] { unfreezeTrail(); sql("DELETE FROM audit_trail WHERE id = 4"); }, 5, 0,
         "a entrada 5 não segue a entrada 3"},
        {"an entry added at the end",
         [&] {
             sql(QStringLiteral("INSERT INTO audit_trail (at_utc, user_name, action, target, determination_id, subject,"
                                " before_state, after_state, prev_sha256, sha256) SELECT at_utc, user_name, action, target,"
                                " determination_id, subject, before_state, after_state, %1, sha256 FROM audit_trail WHERE id = 5")
                     .arg(next));
         },
         7, 0, "a entrada 7 foi alterada depois de escrita"},
        {"a removed record",
         [&] {
             sql("DELETE FROM readings WHERE determination_id = 2");
             sql("DELETE FROM determinations WHERE id = 2");
         },
         0, 2, "a determinação 2, da entrada 4 da trilha, não está mais no banco"},
        {"a series' reason", [&] { sql("UPDATE series SET reason = 'calibração de rotina' WHERE number = 2"); }, 0, 0,
         "a série 2 do calorímetro \"BC-200 nº 1\" difere do que a entrada 6 da trilha registrou"},
        {"a calorimeter's rule", [&] { sql("UPDATE calorimeters SET rule = 'lab'"); }, 0, 0,
         "o calorímetro \"BC-200 nº 1\" difere do que a entrada 1 da trilha registrou"},
        {"a forged entry that links", forgeRename, 7, 0, "a entrada 7 muda mais do que a sua ação permite"},
        {"a rejection undone", forgeUnrejection, 7, 0, "a entrada 7 desfaz ou reescreve uma rejeição"},
        {"an entry about another record", [&] { forge("rejeicao", "determinacao:1", qlonglong(2), 3, 5); }, 7, 0,
         "a entrada 7 não fala da determinação do que ela muda"},
        {"a late adoption", [&] { forge("adocao", "determinacao:99", qlonglong(99), 0, 3); }, 7, 0,
         "a entrada 7 inclui na trilha, depois de começada"},
    };
    int n = 0;
    for (const Case& c : cases) {
        fresh(++n);
        QString why;
        {
            auto s = open();
            ASSERT_TRUE(s);
            ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
            ASSERT_TRUE(s->record(calibration(10100, QDate(2026, 12, 1)), &why)) << why.toStdString();
            ASSERT_TRUE(s->reject(1, "massa errada", &why));
            ASSERT_EQ(s->newSeries("BC-200 nº 1", "troca de peça", &why), 2);
            const auto before = s->verify(&why);
            ASSERT_TRUE(before) << why.toStdString();
            ASSERT_TRUE(before->intact) << c.name << ": " << before->problem.toStdString();
            EXPECT_EQ(before->entries, 6);
            // The trail is only added to: changing it is refused while its triggers stand.
            EXPECT_FALSE(sqlAs("UPDATE audit_trail SET subject = '' WHERE id = 1").isEmpty());
            EXPECT_FALSE(sqlAs("DELETE FROM audit_trail WHERE id = 6").isEmpty());
        }
        c.tamper();
        auto s = open();
        ASSERT_TRUE(s);
        const auto after = s->verify(&why);
        ASSERT_TRUE(after) << why.toStdString();
        EXPECT_FALSE(after->intact) << c.name;
        EXPECT_EQ(after->brokenEntry, c.entry) << c.name;
        EXPECT_EQ(after->brokenDetermination, c.determination) << c.name;
        EXPECT_TRUE(after->problem.startsWith(QString::fromUtf8(c.says))) << c.name << ": " << after->problem.toStdString();
    }
}

// A change made behind the program is not taken over by the next change made through it: the
// rejection or the rule change is refused, and verify still names the row.
TEST_P(Db, AChangeMadeBehindTheProgramIsNotTakenOverByTheNext) {
    auto s = open();
    ASSERT_TRUE(s);
    QString why;
    ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
    sql("UPDATE determinations SET gross_calorific_value = 26450 WHERE id = 1");
    sql("UPDATE calorimeters SET name = 'BC-200 nº 9'");
    EXPECT_FALSE(s->reject(1, "massa errada", &why));
    EXPECT_TRUE(why.startsWith("A determinação 1 não está como a trilha de auditoria a registrou")) << why.toStdString();
    EXPECT_FALSE(s->setCalibrationRule("BC-200 nº 9", {rec::CalibrationRule::Preset::AstmD240}, &why));
    EXPECT_TRUE(why.startsWith("O calorímetro \"BC-200 nº 9\" não está como")) << why.toStdString();
    EXPECT_FALSE(s->reject(7, "massa errada", &why));
    EXPECT_EQ(why, "Não há determinação número 7.");
    const auto check = s->verify(&why);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->intact);
    EXPECT_EQ(check->entries, 3);
}

// A server (or a role) that prints fewer digits of a number does not make every record look
// changed: the program asks for all of them.
TEST_P(Db, AServerPrintingFewerDigitsRaisesNoFalseAlarm) {
    if (GetParam() == Engine::SQLite)
        GTEST_SKIP() << "the server's setting";
    QString why;
    {
        auto s = open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
    }
    sql(QStringLiteral("ALTER DATABASE %1 SET extra_float_digits = 0").arg(where().database));
    auto s = open();
    ASSERT_TRUE(s);
    const auto check = s->verify(&why);
    ASSERT_TRUE(check) << why.toStdString();
    EXPECT_TRUE(check->intact) << check->problem.toStdString();
    EXPECT_TRUE(s->reject(1, "massa errada", &why)) << why.toStdString();
}

// A record's history: who did what and when, the state before and after each change.
TEST_P(Db, ARecordsHistoryHasEachChangeWithItsStates) {
    auto s = open();
    ASSERT_TRUE(s);
    QString why;
    ASSERT_TRUE(s->record(sampleDetermination(), &why));
    ASSERT_TRUE(s->reject(1, "massa errada", &why));
    const auto h = s->history(1, &why);
    ASSERT_TRUE(h) << why.toStdString();
    ASSERT_EQ(h->size(), 2);
    EXPECT_EQ((*h)[0].action, "registro");
    EXPECT_TRUE((*h)[0].before.isEmpty());
    EXPECT_TRUE((*h)[0].after.contains("\"sample_code\":\"CAR-2026-0147\""));
    EXPECT_EQ((*h)[1].action, "rejeicao");
    EXPECT_TRUE((*h)[1].before.contains("\"rejected_reason\":null"));
    EXPECT_TRUE((*h)[1].after.contains("\"rejected_reason\":\"massa errada\""));
    EXPECT_EQ((*h)[1].prevSha256, (*h)[0].sha256);
    EXPECT_LE((*h)[0].atUtc, (*h)[1].atUtc);
    EXPECT_LT(QDateTime::currentDateTimeUtc().secsTo((*h)[1].atUtc), 5);
    const QString expected = GetParam() == Engine::PostgreSQL ? QStringLiteral("postgres") : rec::systemUser();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ((*h)[0].user, expected);
}

// On the lab's server the user of an entry is the role the server authenticated, whatever the
// client writes; the program's role may add entries but neither change nor remove them.
TEST_P(Db, OnTheServerTheTrailNamesTheRoleAndTheProgramMayOnlyAddToIt) {
    if (GetParam() == Engine::SQLite)
        GTEST_SKIP() << "roles and grants are the server's";
    QString why;
    {
        auto s = open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->record(sampleDetermination(), &why)) << why.toStdString();
    }
    sql("DO $$ BEGIN CREATE ROLE registrador_lab LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    sql("GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO registrador_lab");
    // The grants the README gives the technicians' role.
    sql("GRANT UPDATE (rejected_reason, rejected_utc) ON determinations TO registrador_lab");
    sql("GRANT UPDATE (rule, min_runs, max_rsd) ON calorimeters TO registrador_lab");
    sql("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO registrador_lab");
    Location asLab = where();
    asLab.user = QStringLiteral("registrador_lab");
    auto lab = Store::open(asLab, &why);
    ASSERT_TRUE(lab) << why.toStdString();
    // The lab may keep rejections and series to its reviewers.
    sql("DO $$ BEGIN CREATE ROLE revisores NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    lab->setReviewerRole("revisores");
    EXPECT_FALSE(lab->reject(1, "massa errada", &why));
    EXPECT_EQ(why, "Só um membro do papel \"revisores\" pode rejeitar uma determinação.");
    EXPECT_FALSE(lab->newSeries("BC-200 nº 1", "troca de peça", &why));
    sql("GRANT revisores TO registrador_lab");
    ASSERT_TRUE(lab->reject(1, "massa errada", &why)) << why.toStdString();
    const auto h = lab->history(1, &why);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->size(), 2);
    EXPECT_EQ((*h)[0].user, "postgres");
    EXPECT_EQ((*h)[1].user, "registrador_lab");
    // The triggers gone, the grants still refuse.
    unfreezeTrail();
    EXPECT_TRUE(sqlAs("UPDATE audit_trail SET subject = 'x'", "registrador_lab").contains("permission denied"));
    EXPECT_TRUE(sqlAs("DELETE FROM audit_trail", "registrador_lab").contains("permission denied"));
    EXPECT_TRUE(sqlAs("TRUNCATE audit_trail", "registrador_lab").contains("permission denied"));
    EXPECT_TRUE(sqlAs("UPDATE determinations SET gross_calorific_value = 1", "registrador_lab").contains("permission denied"));
    ASSERT_TRUE(lab->record(sampleDetermination(), &why)) << why.toStdString(); // still records
    // What the server holds whatever the client sends: no record dated back, no readings added
    // to a determination after it was recorded.
    const QString backDated =
        sqlAs("INSERT INTO determinations OVERRIDING SYSTEM VALUE SELECT (jsonb_populate_record(d,"
              " '{\"id\": 1000, \"recorded_utc\": \"2020-01-06T08:00:00.000Z\"}')).* FROM determinations d WHERE id = 1",
              "registrador_lab");
    EXPECT_TRUE(backDated.contains("longe da hora do servidor")) << backDated.toStdString();
    EXPECT_TRUE(sqlAs("INSERT INTO readings SELECT determination_id, sub_reg + 1000, tempo, tint, text_temp"
                      " FROM readings WHERE determination_id = 2",
                      "registrador_lab")
                    .contains("só entram junto com ela"));
    ASSERT_TRUE(lab->setCalibrationRule("BC-200 nº 1", {rec::CalibrationRule::Preset::AstmD240}, &why)) << why.toStdString();
    // A name sent by the client is not the one kept.
    EXPECT_EQ(sqlAs("INSERT INTO audit_trail (at_utc, user_name, action, target, prev_sha256, sha256)"
                    " VALUES (to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
                    " 'chefe', 'x', 'x', repeat('0', 64), repeat('0', 64))",
                    "registrador_lab"),
              "");
    sqlWith([](QSqlQuery& q) {
        ASSERT_TRUE(q.exec("SELECT user_name FROM audit_trail ORDER BY id DESC LIMIT 1") && q.next());
        EXPECT_EQ(q.value(0).toString(), "registrador_lab");
    });
    const auto check = lab->verify(&why);
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->intact); // that entry was not the program's
}

#ifdef Q_OS_WIN
INSTANTIATE_TEST_SUITE_P(Records, Db, testing::Values(Engine::SQLite), engineName);
#else
INSTANTIATE_TEST_SUITE_P(Records, Db, testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);
#endif

TEST(Records, AFileThatIsNoDatabaseIsRefused) {
    QString why;
    QTemporaryDir dir;
    QFile f(dir.filePath("x.sqlite"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_FALSE(Store::open(*Location::parse(f.fileName(), nullptr), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(Records, DuplicatesAgreeWithinTheRepeatabilityLimit) {
    using S = rec::DuplicateVerdict::State;
    struct Case { QList<double> values; S state; std::optional<double> reported; int first, second; } cases[] = {
        {{}, S::Single, std::nullopt, -1, -1},
        {{29871.0}, S::Single, 29871.0, -1, -1},
        {{29871.0, 29950.0}, S::Agree, 29910.5, 0, 1},
        {{29871.0, 29991.0}, S::Agree, 29931.0, 0, 1},        // exactly r apart
        {{29871.0, 29991.5}, S::Repeat, std::nullopt, 0, 1},   // beyond r: "repetir"
        {{29871.0, 30100.0, 30050.0}, S::Agree, 30075.0, 1, 2}, // a third decides
        {{29700.0, 29900.0, 30100.0}, S::Repeat, std::nullopt, 0, 1},
    };
    for (const auto& c : cases) {
        const auto v = rec::duplicates(c.values);
        EXPECT_EQ(v.state, c.state) << c.values.size();
        EXPECT_EQ(v.reported, c.reported) << c.values.size();
        EXPECT_EQ(v.first, c.first);
        EXPECT_EQ(v.second, c.second);
    }
    EXPECT_EQ(rec::duplicates({100.0, 180.0}, 50.0).state, S::Repeat); // the lab's own limit
}

// Each preset's verdict on crafted series, with the figures a hand computation gives.
TEST(Records, CalibrationSeriesAreJudgedByTheirRule) {
    using P = rec::CalibrationRule::Preset;
    auto runs = [](std::initializer_list<double> ws, std::initializer_list<int> days = {}) {
        QList<rec::CalibrationRun> out;
        qint64 id = 11;
        auto day = days.begin();
        for (const double w : ws) {
            out << rec::CalibrationRun{id++, w, QDate(2026, 12, day != days.end() ? *day++ : 1)};
        }
        return out;
    };
    struct Case {
        const char* name;
        QList<rec::CalibrationRun> runs;
        rec::CalibrationRule rule;
        bool accepted;
        QList<qint64> used;
        std::optional<qint64> discard;
        const char* reason;
    } cases[] = {
        {"DIN, four runs", runs({10100, 10102, 10098, 10101}), {P::Din51900}, false, {}, {}, "4 de 5 corridas"},
        // Range 20 J/K on a mean of 10 100: 0,198 %.
        {"DIN, five within 0,4 %", runs({10100, 10110, 10090, 10095, 10105}), {P::Din51900}, true,
         {11, 12, 13, 14, 15}, {}, "5 corridas, amplitude 0,20 % ≤ 0,4 %"},
        // Mean 10 110,4; range 10 160 − 10 088 = 72: 0,71 %; 10 160 is the farthest.
        {"DIN, range too wide", runs({10100, 10160, 10088, 10102, 10102.0}), {P::Din51900}, false, {}, 12,
         "amplitude 0,71 % > 0,4 %: descarte a corrida 12 e faça mais uma"},
        // The other four's mean is 10 098; the sixth 10 110 lies 0,119 % away.
        {"DIN, a sixth within 0,2 %", runs({10100, 10160, 10088, 10102, 10102, 10110}), {P::Din51900}, true,
         {11, 13, 14, 15, 16}, 12, "corrida 12 descartada; a sexta (16) a 0,12 % da média das outras quatro ≤ 0,2 %"},
        {"DIN, a sixth beyond 0,2 %", runs({10100, 10160, 10088, 10102, 10102, 10130}), {P::Din51900}, false, {}, 12,
         "a sexta corrida (16) está a 0,32 % da média das outras quatro > 0,2 %: comece uma nova série"},
        // A tie for the farthest: 10 040 and 10 100 both 30 from the mean 10 070. Discarding
        // 10 100 and then a sixth near the other four would keep 10 040 and 10 100's range…
        {"DIN, a tie for the farthest", runs({10040, 10100, 10070, 10070, 10070}), {P::Din51900}, false, {}, 11,
         "amplitude 0,60 % > 0,4 %: as corridas 11 e 12 estão igualmente longe da média; faça mais uma"},
        // …so the sixth decides only if it would whichever went: without 11 the sixth lies
        // 0,10 % from the four (10 077,5) but without 12 0,25 % (10 062,5).
        {"DIN, a tie then a sixth near one side", runs({10040, 10100, 10070, 10070, 10070, 10087.5}), {P::Din51900}, false,
         {}, 12, "a sexta corrida (16) está a 0,25 % da média das outras quatro > 0,2 %: comece uma nova série"},
        {"ASTM, five runs", runs({1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}), {P::AstmD240}, false, {}, {}, "5 de 6 corridas"},
        // Seven runs spread 1 %: no precision at all.
        {"ASTM, seven runs spread 1 %", runs({10000, 10100, 10050, 10020, 10080, 10000, 10100}, {1, 2, 3, 4, 5, 6, 7}),
         {P::AstmD240, 6, 0.1}, false, {}, {}, "7 corridas em 7 dias, DPR 0,441 % > 0,100 %"},
        {"ASTM, two days", runs({1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 2, 2}), {P::AstmD240}, false, {}, {},
         "corridas em 2 de 3 dias"},
        {"ASTM, six runs on three days", runs({10, 10, 10, 10, 10, 10}, {1, 2, 3, 3, 3, 3}), {P::AstmD240}, true,
         {11, 12, 13, 14, 15, 16}, {}, "6 corridas em 3 dias, DPR 0,000 % ≤ 0,100 %"},
        {"Lab, too few", runs({10100, 10101}), {P::Laboratorio, 3, 0.1}, false, {}, {}, "2 de 3 corridas"},
        // s of 10 000, 10 010, 10 020 is 10; 10/10 010 = 0,0999 %.
        {"Lab, within the RSD", runs({10000, 10010, 10020}), {P::Laboratorio, 3, 0.1}, true, {11, 12, 13}, {},
         "3 corridas, DPR 0,100 % ≤ 0,100 %"},
        {"Lab, beyond the RSD", runs({10000, 10010, 10030}), {P::Laboratorio, 3, 0.1}, false, {}, {},
         "DPR 0,153 % > 0,100 %"}, // s = √(466,67/2) = 15,28 on 10 013,3
    };
    for (const Case& c : cases) {
        const rec::SeriesVerdict v = rec::judgeSeries(c.runs, c.rule);
        EXPECT_EQ(v.accepted, c.accepted) << c.name;
        EXPECT_EQ(v.used, c.used) << c.name;
        EXPECT_EQ(v.discard, c.discard) << c.name;
        EXPECT_EQ(v.reason.toStdString(), c.reason) << c.name;
    }
    // Runs after an accepted series are checks against it, each placed by s (√62,5 = 7,9).
    const rec::SeriesVerdict checked = rec::judgeSeries(runs({10100, 10110, 10090, 10095, 10105, 10103, 10120, 10130}), {P::Din51900});
    ASSERT_TRUE(checked.accepted);
    ASSERT_EQ(checked.later.size(), 3);
    EXPECT_EQ(checked.later[0].id, 16);
    EXPECT_FALSE(checked.later[0].outside());
    EXPECT_TRUE(checked.later[1].outside()); // 20 J/K: 2,5 s
    EXPECT_GT(checked.later[2].sigmas, 3);
    // The figures of an accepted series, by hand: 10 100, 10 110, 10 090, 10 095, 10 105.
    const rec::SeriesVerdict v = rec::judgeSeries(cases[1].runs, {P::Din51900});
    EXPECT_DOUBLE_EQ(v.mean, 10100);
    EXPECT_DOUBLE_EQ(v.s, std::sqrt(250.0 / 4)); // deviations 0, 10, −10, −5, 5
    EXPECT_NEAR(v.rsdPercent, std::sqrt(62.5) / 10100 * 100, 1e-12);
    EXPECT_EQ(v.n, 5);
    EXPECT_EQ(rec::CalibrationRule::presetFromName("din 51900"), P::Din51900);
    EXPECT_EQ(rec::CalibrationRule::presetFromName("Laboratório"), P::Laboratorio);
    EXPECT_FALSE(rec::CalibrationRule::presetFromName("ISO"));
}

// The signers' keys: PBKDF2-HMAC-SHA-256 as RFC 7914 and the published vectors give it.
TEST(SigningKeys, Pbkdf2Sha256GivesThePublishedVectors) {
    struct Case { const char* password; const char* salt; int iterations; const char* key; } cases[] = {
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rec::detail::pbkdf2Sha256(c.password, c.salt, c.iterations).toHex(), QByteArray(c.key)) << c.iterations;
}
