#pragma once
// The metadata window: the tags, lyrics, artwork and file information of the
// queue rows selected in the main window. Its fields show the selected
// records (a placeholder where they differ) and an edit goes to every selected
// record; artwork dropped on it goes to all of them at once. The main window
// hands it the selection and the means to step through the queue.

#include "metadata/AudioMetadata.h"
#include "QBAlbumArtworkDropView.h"
#include "QBTextField.h"

#include <QWidget>

#include <functional>
#include <vector>

class AlbumArtworkImageView;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;

class MetadataWindow : public QWidget, public QBAlbumArtworkDropViewDelegate, public QBTextFieldDelegate {
    Q_OBJECT
public:
    // Tab indexes, and the identifier of the lyrics tab.
    static constexpr int kTagsTab = 0;
    static constexpr int kLyricsTab = 1;
    static constexpr int kArtworkTab = 2;
    static constexpr int kFileInformationTab = 3;
    static constexpr int kLyricsTabIdentifier = 2;

    // The tags of the number fields, whose text keeps only decimal digits.
    static constexpr int kTrackNumberTag = 6;
    static constexpr int kTrackTotalTag = 9;
    static constexpr int kDiscNumberTag = 10;
    static constexpr int kDiscTotalTag = 11;
    static constexpr int kYearTag = 12;
    static constexpr int kBpmTag = 13;
    static bool isNumericFieldTag(int tag);
    static QString digitsOnly(const QString& text);

    explicit MetadataWindow(QWidget* parent = nullptr);
    ~MetadataWindow() override;

    // The records of the selected queue rows, in row order. Pending edits go
    // to the previous selection first.
    void setSelectedRecords(std::vector<AudioMetadataPtr> records);
    const std::vector<AudioMetadataPtr>& selectedRecords() const { return m_records; }

    // How the window asks the queue to move its selection.
    void setSelectNextItem(std::function<void()> selectNextItem) { m_selectNextItem = std::move(selectNextItem); }
    void setSelectPreviousItem(std::function<void()> selectPreviousItem)
    {
        m_selectPreviousItem = std::move(selectPreviousItem);
    }

    void switchToMetadataWindowTab(int index);
    int currentTabIdentifier() const;

    // Redraws the artwork area from the selection.
    void refreshDisplay();

    void nextButtonPressed();
    void previousButtonPressed();
    void clearSelectedAlbumArtwork();
    void albumArtworkImageViewDidChange();

    // The artwork drop view's delegate.
    void recievedFile(QBAlbumArtworkDropView* view, const QString& path) override;
    void recievedURL(QBAlbumArtworkDropView* view, const QUrl& url) override;
    void recievedImageData(QBAlbumArtworkDropView* view, const QByteArray& data) override;

    // The text fields' delegate.
    void controlDidBecomeFirstResponder(const Notification& notification) override;

    // The window's parts, for the main window and for tests.
    QTabWidget* metadataTabView() const { return m_tabs; }
    QBTextField* fieldWithTag(int tag) const;
    QPlainTextEdit* lyricsTextView() const { return m_lyrics; }
    QCheckBox* compilationCheckbox() const { return m_compilation; }
    AlbumArtworkImageView* albumArtworkImageView() const { return m_imageView; }
    QBAlbumArtworkDropView* albumArtworkDropView() const { return m_dropView; }
    QLabel* albumArtworkDropText() const { return m_dropText; }
    QLabel* albumArtworkDimensionsTextField() const { return m_dimensions; }
    QLabel* albumArtworkDataSizeTextField() const { return m_dataSize; }
    QLabel* albumArtworkDataTypeTextField() const { return m_dataType; }
    QLabel* fileInformationLabel(const QString& key) const;
    QWidget* lastSelectedControl() const { return m_lastSelectedControl; }

    // Writes what the user typed into the selected records.
    void commitEditing();
    // Shows the selected records' values in every field the user is not editing.
    void refreshFields();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TextBinding {
        QBTextField* field;
        std::function<QString(const AudioMetadata&)> read; // null: absent
        std::function<void(AudioMetadata&, const QString&)> write; // empty: absent
    };
    struct InfoBinding {
        QString key;
        QLabel* label;
        std::function<QString(const AudioMetadata&)> read;
    };

    QWidget* makeTagsTab();
    QWidget* makeLyricsTab();
    QWidget* makeArtworkTab();
    QWidget* makeFileInformationTab();
    QBTextField* addTextField(int tag, OptionalText (AudioMetadata::*get)() const,
                              void (AudioMetadata::*set)(const OptionalText&));
    QBTextField* addNumberField(int tag, OptionalNumber (AudioMetadata::*get)() const,
                                void (AudioMetadata::*set)(const OptionalNumber&));
    void fieldTextEdited(QBTextField* field);
    void setArtworkOfSelection(const AlbumArtworkPtr& artwork);
    void observeRecords();
    void stopObservingRecords();
    void scheduleRefresh();
    void restoreFocus();

    std::vector<AudioMetadataPtr> m_records;
    std::vector<std::pair<AudioMetadataPtr, Observable::Token>> m_observations;
    bool m_refreshScheduled = false;
    std::function<void()> m_selectNextItem;
    std::function<void()> m_selectPreviousItem;

    QTabWidget* m_tabs = nullptr;
    std::vector<TextBinding> m_textBindings;
    std::vector<InfoBinding> m_infoBindings;
    QPlainTextEdit* m_lyrics = nullptr;
    QCheckBox* m_compilation = nullptr;
    QBAlbumArtworkDropView* m_dropView = nullptr;
    AlbumArtworkImageView* m_imageView = nullptr;
    QLabel* m_dropText = nullptr;
    QLabel* m_dimensions = nullptr;
    QLabel* m_dataSize = nullptr;
    QLabel* m_dataType = nullptr;
    QWidget* m_lastSelectedControl = nullptr;
};
