#pragma once
// The editing cell of an MP3 output format: sample rate, bitrate or VBR
// quality, bitrate method, channels and encoder quality, each a pop-up whose
// item tags are the values they stand for. A stored value without an item
// falls back to a value that has one, so that value and menu stay in step.

#include "gui/EncoderListViewCell.h"

#include <functional>
#include <vector>

class QLabel;

class MP3ListViewCell : public EncoderListViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("MP3CellIdentifier");
    static constexpr int kHeight = 67;

    explicit MP3ListViewCell(QWidget* parent = nullptr);

    void configureMenuItems() override;

    QComboBox* bitratePopupButton() const { return m_bitrate; }
    QComboBox* bitrateModePopupButton() const { return m_bitrateMode; }
    QComboBox* vbrQualityPopupButton() const { return m_vbrQuality; }
    QComboBox* qualityPopupButton() const { return m_quality; }
    QLabel* bitrateTextField() const { return m_bitrateLabel; }

private:
    // A pop-up of (title, tag) items; choosing one stores its tag with store.
    QComboBox* popUp(const std::vector<std::pair<QString, qint64>>& items,
                     std::function<void(EncoderSettings&, qint64)> store);
    void storePreviousMP3Settings();
    // The items of the VBR-quality and the quality pop-ups: each number with
    // what it means (LAME's own level is the item's tool tip).
    static std::vector<std::pair<QString, qint64>> vbrQualityItems();
    static std::vector<std::pair<QString, qint64>> qualityItems();

    QComboBox* m_sampleRate = nullptr;
    QComboBox* m_bitrate = nullptr;
    QComboBox* m_bitrateMode = nullptr;
    QComboBox* m_vbrQuality = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_quality = nullptr;
    QLabel* m_bitrateLabel = nullptr;
    QLabel* m_bitrateModeLabel = nullptr;
};
