// Looking for an artwork file beside a source: the last component of the path
// is a pattern in which "*" stands for any run of characters and "?" for one,
// compared without regard to case or diacritics.
#include "AudioMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The text folded for comparison: decomposed, combining marks dropped, case folded.
QString foldedForMatching(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

QRegularExpression wildcardExpression(const QString& pattern)
{
    QString expression;
    for (const QChar c : foldedForMatching(pattern)) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

void AudioMetadata::readAlbumArtworkFromFilename(const QString& path, AudioMetadata* metadata)
{
    if (!metadata)
        return;
    const QFileInfo info(path);
    const QString pattern = info.fileName();
    if (pattern.isEmpty())
        return;
    const QDir directory = info.dir();
    const QRegularExpression expression = wildcardExpression(pattern);

    // Names in name order, so that the choice among several matches is stable.
    const QStringList names = directory.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (!expression.match(foldedForMatching(name)).hasMatch())
            continue;
        // A match that is no image ("cover.txt") does not hide the next one.
        if (AlbumArtworkPtr artwork = AlbumArtwork::albumArtworkFromFile(directory.filePath(name))) {
            metadata->setAlbumArtwork(artwork);
            return;
        }
    }
}
