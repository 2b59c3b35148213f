/*
 * Ties the output-format pop-up to the settings object the cell edits. Items are identified by the
 * tag kept as their data, so the static helpers select and read by value, not by position.
 * configureMenuItems() carries the settings into the pop-up; outputFormatChanged() goes the other
 * way, filling the settings from the stored MP3 dictionary and then asking for a reload.
 */
#include "EncoderListViewCell.h"

#include "gui/UIText.h"
#include "platform/SettingChoices.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QComboBox>

EncoderListViewCell::EncoderListViewCell(QWidget* parent)
    : QWidget(parent)
    , m_outputFormatPopupButton(new QComboBox(this))
{
    m_outputFormatPopupButton->addItem(uiText("MP3"), kMP3Tag);
    // The activated signal comes only from the user's choice, so selecting an item in
    // configureMenuItems() does not overwrite the settings.
    connect(m_outputFormatPopupButton, &QComboBox::activated, this, [this] { outputFormatChanged(); });
}

bool EncoderListViewCell::selectItemWithTag(QComboBox* popUp, qint64 value)
{
    const int index = popUp->findData(QVariant::fromValue<qint64>(value));
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

qint64 EncoderListViewCell::selectedTag(const QComboBox* popUp)
{
    return popUp->currentData().toLongLong();
}

void EncoderListViewCell::configureMenuItems()
{
    if (m_encoderSettings && m_encoderSettings->encoderType() == EncoderSettings::MP3)
        selectItemWithTag(m_outputFormatPopupButton, kMP3Tag);
}

void EncoderListViewCell::outputFormatChanged()
{
    if (!m_encoderSettings || selectedTag(m_outputFormatPopupButton) != kMP3Tag)
        return;
    const QVariantMap previous =
        SettingsStore::standardUserDefaults().dictionaryForKey(SettingsKeys::previousMP3Settings);
    // A key missing from the dictionary reads as 0.
    const auto number = [&](const char* key) { return previous.value(QLatin1String(key)).toLongLong(); };
    auto& format = *m_encoderSettings;
    format.setEncoderType(EncoderSettings::MP3);
    format.setExtension(QStringLiteral("mp3"));
    format.setSampleRate(number("sampleRate"));
    format.setBitrateMethod(SettingChoices::formatBitrateMethod(previous));
    format.setBitrate(number("bitrate"));
    format.setChannelMode(SettingChoices::formatChannelMode(previous));
    format.setQuality(number("quality"));
    format.setVbrQuality(number("vbrQuality"));
    emit reloadRequested();
}
