#include "app/app_context.h"
#include "app/command_line.h"
#include "app/data_folder.h"
#include "app/database_choice.h"
#include "app/database_opening.h"
#include "app/ini_file.h"
#include "app/settings.h"
#include "cli_run.h"
#include "db/database_failure.h"
#include "db/store.h"
#include "i18n/translator.h"
#include "reports/report_store.h"
#include "support/file_bytes.h"
#include "support/result_checks.h"
#include "support/scripted_prompter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tvq52;
using tvq52::test::CliResult;
using tvq52::test::CliRuns;
using tvq52::test::onServerBackend;
using tvq52::test::ScriptedPrompter;
using tvq52::test::ServerTestDatabase;
using tvq52::test::TempHome;

namespace {

void writeDatabaseKey(const QString& home, const QString& uri)
{
    IniFile ini = IniFile::load(settingsPath(home));
    ini.setValue(QString::fromLatin1(kSettingsSection), QStringLiteral("Database"), uri);
    ASSERT_TRUE(test::succeeded(ini.save(settingsPath(home))));
}

QByteArray settingsFileText(const QString& home)
{
    return tvq52::test::readBytes(settingsPath(home));
}

// A provisioned folder whose records are to go to `server`.
struct ServerFolder {
    TempHome home;
    AppContext ctx{home.path()};
    ScriptedPrompter prompter;
    explicit ServerFolder() { EXPECT_TRUE(test::succeeded(provisionDataFolder(home.path()).status())); }
    struct Opening {
        bool opened = false;
        DatabaseFailure::Kind failure = DatabaseFailure::Kind::None;
        QString message;
    };
    Opening open(const DatabaseTarget& target, SchemaPolicy policy = SchemaPolicy::Ask)
    {
        Opening o;
        const Status opened = openRecords(ctx, prompter, {policy, DatabaseAccess::ReadWrite, target, {}});
        o.opened = opened.ok();
        if (!opened) {
            o.failure = databaseFailureOf(opened.error()).kind;
            o.message = untranslatedText(opened.error());
        }
        return o;
    }
};

// What one query on the server database answers.
QVariant serverValue(const ServerTestDatabase& server, const QString& sql)
{
    auto db = server.open();
    QSqlQuery q(db->connection());
    EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
    return q.value(0);
}

int tableCount(const ServerTestDatabase& server)
{
    return serverValue(server,
                       QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                      "WHERE table_schema = current_schema()"))
        .toInt();
}

} // namespace

TEST(DatabaseChoice, CommandLineOverridesTheSettingsWhichOverrideTheFolderFile)
{
    TempHome home;
    ASSERT_TRUE(test::succeeded(provisionDataFolder(home.path()).status()));
    AppContext ctx(home.path());
    struct Case {
        QString key;
        std::optional<QString> option;
        QString database; // empty: the folder's file
    };
    const Case cases[] = {
        {QString(), std::nullopt, QString()},
        {QStringLiteral("postgresql://ana@office:5433/records"), std::nullopt, QStringLiteral("records")},
        {QStringLiteral("postgresql://ana@office/records"), QStringLiteral("postgresql://bo@elsewhere/other"),
         QStringLiteral("other")},
        // An empty --database is the folder's file for this run.
        {QStringLiteral("postgresql://ana@office/records"), QString(), QString()},
        // With --database the settings' choice is not even read.
        {QStringLiteral("not an address"), QStringLiteral("postgresql://bo@elsewhere/other"), QStringLiteral("other")},
    };
    for (const Case& c : cases) {
        writeDatabaseKey(home.path(), c.key);
        ctx.databaseOverride = c.option;
        const auto chosen = resolveDatabase(ctx);
        ASSERT_TRUE(test::succeeded(chosen.status())) << c.key.toStdString();
        EXPECT_EQ(chosen->isServer(), !c.database.isEmpty()) << c.key.toStdString();
        EXPECT_EQ(chosen->isServer() ? chosen->database : chosen->path,
                  c.database.isEmpty() ? databasePath(home.path()) : c.database);
    }
    ctx.databaseOverride = QStringLiteral("postgresql://ana:secret@office/records");
    const auto refused = resolveDatabase(ctx);
    ASSERT_FALSE(refused);
    const QString error = untranslatedText(refused.error());
    EXPECT_TRUE(error.contains("password", Qt::CaseInsensitive) || error.contains("contraseña")) << error.toStdString();

    const CommandLine gui = parseCommandLine({"tvq52", "--database", "postgresql://a@h/d", "4711"});
    EXPECT_EQ(gui.database, "postgresql://a@h/d");
    EXPECT_EQ(gui.argument, "4711");
}

TEST(DatabaseChoice, NoPasswordEverLandsInTheSettingsFile)
{
    CliRuns cli;
    ASSERT_EQ(cli({"init"}).exitCode, 0);
    const CliResult refused = cli({"config", "set", "Database", "postgresql://ana:s3cret@office/records"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(settingsFileText(cli.home.path()).contains("s3cret"));

    const CliResult set = cli({"config", "set", "Database", "postgresql://ana@office:5433/records?sslmode=require"});
    ASSERT_EQ(set.exitCode, 0) << qPrintable(set.err);
    const QString stored = cli({"config", "get", "Database"}).out.trimmed();
    const auto target = DatabaseTarget::fromUri(stored);
    ASSERT_TRUE(test::succeeded(target.status()));
    EXPECT_EQ(target->user, "ana");
    EXPECT_EQ(target->port, 5433);
    EXPECT_TRUE(target->options.contains("sslmode=require"));
}

TEST(DatabaseChoice, AServerThatDoesNotAnswerIsToldAndNothingIsOpened)
{
    // A socket folder where no server listens.
    QTemporaryDir nowhere;
    CliRuns cli;
    const QString uri = QStringLiteral("postgresql://ana@/records?host=%1").arg(nowhere.path());
    const CliResult r = cli({"--database", uri, "journal"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("No hay respuesta del servidor")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(nowhere.path())) << qPrintable(r.err);
}

TEST(DatabaseChoice, EachRefusalOfTheServerSaysWhich)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    ServerTestDatabase server(false);
    const QString role = QStringLiteral("nologin_%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(server.adminExec(QStringLiteral("CREATE ROLE \"%1\" NOLOGIN").arg(role)));
    ASSERT_TRUE(server.adminExec(
        QStringLiteral(
            "CREATE DATABASE \"%1_ascii\" TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'")
            .arg(server.target().database)));

    DatabaseTarget noDatabase = server.target();
    noDatabase.database = QStringLiteral("no_such_database_here");
    DatabaseTarget refusedRole = server.target();
    refusedRole.user = role;
    DatabaseTarget ascii = server.target();
    ascii.database += QStringLiteral("_ascii");
    struct Case {
        DatabaseTarget target;
        DatabaseFailure::Kind failure;
        const char* says;
    };
    const Case cases[] = {
        {noDatabase, DatabaseFailure::Kind::NoDatabase, "no tiene ninguna base de datos llamada no_such_database_here"},
        {refusedRole, DatabaseFailure::Kind::Authentication, "no acepta al usuario"},
        {ascii, DatabaseFailure::Kind::NotUtf8, "SQL_ASCII"},
    };
    for (const Case& c : cases) {
        ServerFolder f;
        const ServerFolder::Opening opened = f.open(c.target);
        EXPECT_FALSE(opened.opened);
        EXPECT_EQ(opened.failure, c.failure) << opened.message.toStdString();
        EXPECT_TRUE(opened.message.contains(QString::fromUtf8(c.says))) << opened.message.toStdString();
        EXPECT_FALSE(f.ctx.db);
    }
    server.adminExec(QStringLiteral("DROP DATABASE \"%1_ascii\"").arg(server.target().database));
    server.adminExec(QStringLiteral("DROP ROLE \"%1\"").arg(role));
}

TEST(DatabaseChoice, AnEmptyServerDatabaseIsLaidOutOnlyAfterYes)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    ServerTestDatabase server(false);
    ServerFolder f;
    f.prompter.answer(Answer::No);
    ServerFolder::Opening opened = f.open(server.target());
    EXPECT_FALSE(opened.opened);
    ASSERT_EQ(f.prompter.shown().size(), 1);
    EXPECT_EQ(f.prompter.shown()[0].style, MessageStyle::YesNoQuestion);
    EXPECT_EQ(f.prompter.shown()[0].defaultAnswer, Answer::No);
    EXPECT_TRUE(f.prompter.shown()[0].text.contains(server.target().database));
    EXPECT_EQ(tableCount(server), 0);

    f.prompter.clear();
    f.prompter.answer(Answer::Yes);
    opened = f.open(server.target());
    ASSERT_TRUE(opened.opened) << opened.message.toStdString();
    ASSERT_TRUE(f.ctx.db && f.ctx.db->isServer());
    EXPECT_EQ(f.ctx.db->inspectSchema(), SchemaState::Ready);
}

TEST(DatabaseChoice, ATableOfOurNameWithOtherColumnsIsRefusedAndLeftAsItWas)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    ServerTestDatabase server(false);
    {
        auto db = server.open();
        QSqlQuery q(db->connection());
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE \"Programacion\" (serial integer, owner text)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO \"Programacion\" VALUES (7, 'other program')")));
    }
    for (const SchemaPolicy policy : {SchemaPolicy::Ask, SchemaPolicy::LayOut}) {
        ServerFolder f;
        f.prompter.answer(Answer::Yes);
        const ServerFolder::Opening opened = f.open(server.target(), policy);
        EXPECT_FALSE(opened.opened);
        EXPECT_TRUE(opened.message.contains("Programacion")) << opened.message.toStdString();
        EXPECT_TRUE(f.prompter.shown().isEmpty()) << "nothing to ask about a database that is not ours";
    }
    EXPECT_EQ(tableCount(server), 1);
    EXPECT_EQ(serverValue(server,
                          QStringLiteral("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) "
                                         "FROM information_schema.columns WHERE table_name = 'Programacion'"))
                  .toString(),
              "serial,owner");
    EXPECT_EQ(serverValue(server, QStringLiteral("SELECT owner FROM \"Programacion\" WHERE serial = 7")).toString(),
              "other program");
}

TEST(DatabaseChoice, ThisPcsSettingsRowStaysInTheFolderFileWhenTheRecordsAreOnAServer)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    ServerTestDatabase server;
    ServerFolder f;
    ASSERT_TRUE(f.open(server.target()).opened);
    ASSERT_TRUE(f.ctx.localDb);
    ASSERT_EQ(f.ctx.settingsDb(), f.ctx.localDb.get());

    const QString footer = QString::fromUtf8("Oficina de inspección — Área norte");
    ASSERT_TRUE(test::succeeded(acceptFooterText(f.ctx, footer)));
    f.ctx.ReportFooterText = footer;
    ASSERT_TRUE(test::succeeded(writeConfigurationRow(f.ctx)));
    ReportStore reports(*f.ctx.db);
    const Status written = reports.writeMemo(QStringLiteral("01 - listing"));
    ASSERT_TRUE(written) << written.error().detail.toStdString();

    Store local(*f.ctx.localDb);
    const QList<Row> rows = test::take(local.select(QStringLiteral("Configuracion")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("TUsuario")).toString(), footer);
    EXPECT_EQ(rows[0].value(QStringLiteral("Memo")).toString(), "01 - listing");
    QSqlQuery q(f.ctx.db->connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT to_regclass('\"Configuracion\"') IS NULL")) && q.next());
    EXPECT_TRUE(q.value(0).toBool()) << "the server never gets a settings table";
}

TEST(DatabaseChoice, RolesAreSetUpAndGrantedAndALoginThatMayCreateNothingOpensTheRecords)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    test::DroppedRoles dropped; // after the database
    ServerTestDatabase server(false);
    const QString prefix = QStringLiteral("tvq52_") + server.target().database;
    DatabaseTarget asAna = server.target();
    asAna.user = server.target().database + QStringLiteral("_ana");
    dropped.roles << asAna.user;
    CliRuns cli;
    const QStringList database{"--database", server.uri()};
    const CliResult early = cli(database + QStringList{"roles", "list"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains("roles setup")) << qPrintable(early.err);

    // Before any roles, a login that may only read opens what an older
    // version laid out (no mark), as that version let it.
    ASSERT_EQ(cli(database + QStringList{"init"}).exitCode, 0);
    ASSERT_TRUE(server.adminExec(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(asAna.user)));
    ASSERT_TRUE(server.open() && QSqlQuery(server.open()->connection())
                                     .exec(QStringLiteral("DROP FUNCTION tvq52_schema_version(); GRANT SELECT ON ALL "
                                                          "TABLES IN SCHEMA public TO \"%1\"")
                                               .arg(asAna.user)));
    const CliResult older = cli({"--database", asAna.uri(), "journal", "--json"});
    EXPECT_EQ(older.exitCode, 0) << qPrintable(older.err);

    ASSERT_EQ(cli(database + QStringList{"roles", "setup"}).exitCode, 0);
    ASSERT_EQ(cli(database + QStringList{"roles", "grant", asAna.user, "collect"}).exitCode, 0);
    const CliResult listed = cli(database + QStringList{"roles", "list", "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(listed.out.toUtf8()).array(),
              (QJsonArray{QJsonObject{{"login", asAna.user}, {"level", "collect"}}}))
        << qPrintable(listed.out + listed.err);
    // Opening as a login that may create nothing: the schema is current.
    const CliResult journal = cli({"--database", asAna.uri(), "journal", "--json"});
    EXPECT_EQ(journal.exitCode, 0) << qPrintable(journal.err);
    // An admin-only function is not the collector's to call, and it is told
    // which level it lacks.
    const CliResult refused = cli({"--database", asAna.uri(), "roles", "revoke", asAna.user});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("«admin»"))) << qPrintable(refused.err);
    for (const char* level : {"_admin", "_collect", "_read", "_owner"})
        dropped.roles << prefix + QLatin1String(level);
}

TEST(DatabaseChoice, InitLaysOutAServerDatabaseThatOtherCommandsRefuseUntilThen)
{
    if (!onServerBackend())
        GTEST_SKIP() << "needs the private server";
    ServerTestDatabase server(false);
    CliRuns cli;
    const QStringList database{"--database", server.uri()};
    const CliResult early = cli(database + QStringList{"journal"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains("init")) << qPrintable(early.err);
    EXPECT_EQ(tableCount(server), 0);

    const CliResult init = cli(database + QStringList{"init"});
    ASSERT_EQ(init.exitCode, 0) << qPrintable(init.err);
    EXPECT_EQ(server.open()->inspectSchema(), SchemaState::Ready);
    EXPECT_TRUE(QFile::exists(databasePath(cli.home.path()))) << "the folder is provisioned too";

    cli.startSim({"--serial", "4711", "--firmware", "3.3", "--prog-mode", "0"});
    const CliResult identify = cli.onSim(database + QStringList{"identify"});
    EXPECT_EQ(identify.exitCode, 0) << qPrintable(identify.err);
    EXPECT_TRUE(identify.out.contains(QString::fromUtf8("Número de serie: 4711")));
    const CliResult journal = cli(database + QStringList{"journal"});
    EXPECT_EQ(journal.exitCode, 0) << qPrintable(journal.err);
}

TEST(DatabaseChoice, APasswordGivenOnceIsTriedFirstNextTimeAndOnlyThen)
{
    ScriptedPrompter prompter;
    Translator translator;
    DatabaseTarget target = *DatabaseTarget::fromUri(QStringLiteral("postgresql://ana@db.office/records"));
    QString remembered;
    prompter.secretAnswer(QStringLiteral("first"));
    EXPECT_EQ(passwordThrough(prompter, translator, &remembered)(target), "first");
    EXPECT_EQ(remembered, "first");
    ASSERT_EQ(prompter.secretPrompts().size(), 1);
    EXPECT_TRUE(prompter.secretPrompts()[0].contains("ana")) << prompter.secretPrompts()[0].toStdString();

    // A new connection: the kept one without asking; refused, the user is asked.
    const PasswordSource again = passwordThrough(prompter, translator, &remembered);
    EXPECT_EQ(again(target), "first");
    EXPECT_EQ(prompter.secretPrompts().size(), 1);
    prompter.secretAnswer(QStringLiteral("second"));
    EXPECT_EQ(again(target), "second");
    EXPECT_EQ(remembered, "second");
    EXPECT_EQ(again(target), std::nullopt) << "cancelled";
}
