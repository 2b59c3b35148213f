#pragma once
// Helpers shared by the test programs: isolated user folders, fixture paths,
// running the reference tools, and waiting while the main thread's event loop
// keeps serving the calls that workers make on it.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <Qt>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <ostream>

namespace brisola::test {

// Points HOME and the XDG folders at a fresh temporary folder for this process.
void isolateUserFolders();

// The folder of real files made by other programs (read in place, never copied).
QString externalFixture(const QString& name);
bool haveExternalFixtures();
// Skips the running test when the real files of other programs are not
// beside the checkout.
#define SKIP_WITHOUT_EXTERNAL_FIXTURES()                                                                               \
    if (!::brisola::test::haveExternalFixtures())                                                                      \
    GTEST_SKIP() << "needs the external fixtures beside the checkout"

// A fresh, empty folder that lives until the end of the test program.
QString makeTempDir();

struct CommandResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program with arguments (no shell) and waits for it.
CommandResult run(const QString& program, const QStringList& args, int timeoutMs = 120000);
bool haveTool(const QString& program);

// Runs a program that makes one new file named among its arguments (an
// absolute path that did not exist before), as run() does, but once per build
// tree: the file made is kept in the build's fixture cache under the command
// (the program, its arguments, the contents of every file they name, the new
// file's name), and a later process that gives the same command gets a copy
// of it instead. A failed run, or one that made no new file or several, keeps
// nothing. Test programs that run at the same time may make the same file:
// each writes its copy under a name of its own and renames it into place.
CommandResult makeFixture(const QString& program, const QStringList& args, int timeoutMs = 120000);

// Processes main-thread events until the predicate holds or the time is up.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The bytes of a small image of one colour in a format Qt writes ("PNG", "JPEG", "BMP", ...).
QByteArray encodedImage(int width, int height, const char* format, const QColor& color = Qt::darkCyan);

// Bytes written out one by one: bytes({0xFF, 0xFB, 0x90, 0x00}).
QByteArray bytes(std::initializer_list<int> values);

QByteArray readFile(const QString& path);
// The lines of a program's output that contain a text.
QStringList linesContaining(const QByteArray& text, const QString& containing);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray md5OfFile(const QString& path);

// A path of a program built by this project (build/bin/NAME).
QString builtProgram(const QString& name);

// What mp3val finds wrong with an MP3 file (its WARNING and ERROR lines),
// empty for a clean file; "mp3val is missing" without the tool.
QString mp3valProblems(const QString& path);

// The bytes of an MP3 file without ID3v2 (front), ID3v1 and APE (end) tags.
QByteArray mp3Audio(const QByteArray& file);

} // namespace brisola::test

// Readable Qt texts in test failure messages (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
