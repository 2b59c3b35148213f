#pragma once
// The editing cell of one output format: the output-format pop-up, whose only
// item is MP3 (tag 7). Subclasses add the controls of their encoder.

#include "conversion/EncoderSettings.h"

#include <QWidget>

class QComboBox;

class EncoderListViewCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMP3Tag = 7;

    explicit EncoderListViewCell(QWidget* parent = nullptr);

    EncoderSettingsPtr encoderSettings() const { return m_encoderSettings; }
    void setEncoderSettings(const EncoderSettingsPtr& settings) { m_encoderSettings = settings; }

    QComboBox* outputFormatPopupButton() const { return m_outputFormatPopupButton; }

    virtual void configureMenuItems();
    // The MP3 item chosen: the values last used for MP3 come back.
    void outputFormatChanged();

    // Selects the item whose tag is value; false when there is none.
    static bool selectItemWithTag(QComboBox* popUp, qint64 value);
    static qint64 selectedTag(const QComboBox* popUp);

signals:
    // The cell changed its format's encoder: the list shows it anew.
    void reloadRequested();

protected:
    EncoderSettingsPtr m_encoderSettings;
    QComboBox* m_outputFormatPopupButton = nullptr;
};
