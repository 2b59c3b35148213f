#pragma once
// The preferences window, "Brisola Preferences": seven panes chosen from its
// pane bar (a row of page tabs, in the Tab chain; Ctrl+Tab, Ctrl+PgDown and
// their reverses step through them, Alt with a pane's underlined letter
// reaches it), whose controls write the settings they are tied to as soon as they
// change. Its own logic: which naming controls are enabled, the pull-downs
// that insert format specifiers, the live preview of the naming scheme, the
// number of simultaneous encoders, the DSD rate texts and the output-folder
// control it shares with the main window.

#include "conversion/EncoderSettings.h"
#include "metadata/AudioMetadata.h"

#include <QMainWindow>

#include <functional>
#include <vector>

class FormatSpecifierPullDown;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPropertyAnimation;
class QTabBar;
class QBOutputFolderPopupButton;

class PreferencesWindow : public QMainWindow {
    Q_OBJECT
public:
    // Panes by their tag in the pane bar.
    enum PaneTag {
        GeneralPane = 0,
        PlaylistPane = 1,
        QueuePane = 2,
        AlbumArtworkPane = 3,
        MetadataPane = 4,
        ErrorLogPane = 5,
        DSDPane = 6,
    };

    explicit PreferencesWindow(QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    // Shows the pane of the tag (the general pane for an unknown tag),
    // resizing the window in 0.1 s, or 1 s with the Shift key held.
    void switchView(int tag);
    int currentViewTag() const { return m_currentViewTag; }
    QWidget* currentPane() const;
    // The pane bar, and the pane before or after the current one (wrapping).
    QTabBar* paneBar() const { return m_paneBar; }
    void switchViewBy(int step);

    // Enables and disables the naming controls from the output-folder
    // choice and the preserve-structure and custom-naming settings.
    void configureCheckboxes();

    // Inserts the specifier of tag into the field that belongs to sender.
    void insertFormatSpecifier(FormatSpecifierPullDown* sender, int tag);

    // The preview of a naming scheme applied to the sample track.
    void namingSchemeChanged(const QString& scheme);
    QString namingSchemeSample() const;

    // Updates the two DSD rate texts from the decimation pop-up.
    void dsdDecimationDidChange();

    int maxEncoders() const;
    void setMaxEncoders(int count);

    // Reads every control's setting again.
    void loadSettings();

    // The window's controls, for tests and for whoever needs to point at one.
    QBOutputFolderPopupButton* outputDirectoryPopUp() const { return m_outputDirectoryPopUp; }
    QComboBox* maxEncodersButton() const { return m_maxEncodersButton; }
    QComboBox* dsdDecimationPopUpButton() const { return m_dsdDecimationPopUpButton; }
    QLabel* dsd64SampleRateTextField() const { return m_dsd64SampleRateTextField; }
    QLabel* dsd128SampleRateTextField() const { return m_dsd128SampleRateTextField; }
    QLineEdit* customFileNameTextField() const { return m_customFileNameTextField; }
    QLineEdit* playlistTextField() const { return m_playlistTextField; }
    QLineEdit* albumArtworkFileNameTextField() const { return m_albumArtworkFileNameTextField; }
    QLineEdit* albumArtworkReadNameTextField() const { return m_albumArtworkReadNameTextField; }
    QPlainTextEdit* commentsFormatStringTextField() const { return m_commentsFormatStringTextField; }
    FormatSpecifierPullDown* fileNameFormatSpecifierPopUpButton() const { return m_fileNameFormatSpecifierPopUpButton; }
    FormatSpecifierPullDown* playlistFormatSpecifierPopUpButton() const { return m_playlistFormatSpecifierPopUpButton; }
    FormatSpecifierPullDown* albumArtworkFileNameFormatSpecifierPopupButton() const
    {
        return m_albumArtworkFileNameFormatSpecifierPopupButton;
    }
    FormatSpecifierPullDown* albumArtworkReadNameFormatSpecifierPopupButton() const
    {
        return m_albumArtworkReadNameFormatSpecifierPopupButton;
    }
    FormatSpecifierPullDown* commentsFormatSpecifierPopupButton() const { return m_commentsFormatSpecifierPopupButton; }
    QCheckBox* preserveDirectoryStructureCheckbox() const { return m_preserveDirectoryStructureCheckbox; }
    QCheckBox* useCustomOutputNamingSchemeCheckbox() const { return m_useCustomOutputNamingSchemeCheckbox; }
    QCheckBox* useTwoDigitTrackNumberCheckbox() const { return m_useTwoDigitTrackNumberCheckbox; }
    QCheckBox* renameFilesWhenUpdatingMetadataOnlyCheckbox() const
    {
        return m_renameFilesWhenUpdatingMetadataOnlyCheckbox;
    }
    QCheckBox* openOutputDirectoryCheckbox() const { return m_openOutputDirectoryCheckbox; }
    QCheckBox* skipFilesOfSameTypeCheckbox() const { return m_skipFilesOfSameTypeCheckbox; }
    // The control tied to a settings key, if any.
    QWidget* controlForKey(const QString& key) const;
    QStringList boundKeys() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Binding {
        QString key;
        QWidget* control;
        std::function<void()> load;
    };

    QWidget* makeGeneralPane();
    QWidget* makePlaylistPane();
    QWidget* makeQueuePane();
    QWidget* makeAlbumArtworkPane();
    QWidget* makeMetadataPane();
    QWidget* makeErrorLogPane();
    QWidget* makeDSDPane();
    void makePaneBar();
    void makeSampleTrack();

    QCheckBox* checkBox(const QString& key, const QString& title);
    // The dependents are enabled only while every one of the options is on
    // (or, with checked false, while every one is off).
    void enableWhileChecked(const QList<QCheckBox*>& options, const QList<QWidget*>& dependents, bool checked = true);
    void setEnabledWithLabel(QWidget* control, bool on);
    QLineEdit* lineEdit(const QString& key);
    QPlainTextEdit* textEdit(const QString& key);
    QComboBox* popUp(const QString& key, const std::vector<std::pair<QString, int>>& items);
    QDoubleSpinBox* spinBox(const QString& key, double minimum, double maximum, double step, const QString& suffix);
    FormatSpecifierPullDown* pullDown();
    void loadMaxEncoders();
    void updatePreview();

    std::vector<Binding> m_bindings;
    // Each enables the controls that depend on options from their state.
    std::vector<std::function<void()>> m_dependencies;
    bool m_loading = false;
    int m_currentViewTag = GeneralPane;
    std::vector<QWidget*> m_panes;
    QWidget* m_paneHolder = nullptr;
    QTabBar* m_paneBar = nullptr;
    QPropertyAnimation* m_resize = nullptr;

    QBOutputFolderPopupButton* m_outputDirectoryPopUp = nullptr;
    QComboBox* m_maxEncodersButton = nullptr;
    QComboBox* m_dsdDecimationPopUpButton = nullptr;
    QLabel* m_dsd64SampleRateTextField = nullptr;
    QLabel* m_dsd128SampleRateTextField = nullptr;
    QLabel* m_namingSchemeSample = nullptr;
    QLineEdit* m_customFileNameTextField = nullptr;
    QLineEdit* m_playlistTextField = nullptr;
    QLineEdit* m_albumArtworkFileNameTextField = nullptr;
    QLineEdit* m_albumArtworkReadNameTextField = nullptr;
    QPlainTextEdit* m_commentsFormatStringTextField = nullptr;
    FormatSpecifierPullDown* m_fileNameFormatSpecifierPopUpButton = nullptr;
    FormatSpecifierPullDown* m_playlistFormatSpecifierPopUpButton = nullptr;
    FormatSpecifierPullDown* m_albumArtworkFileNameFormatSpecifierPopupButton = nullptr;
    FormatSpecifierPullDown* m_albumArtworkReadNameFormatSpecifierPopupButton = nullptr;
    FormatSpecifierPullDown* m_commentsFormatSpecifierPopupButton = nullptr;
    QCheckBox* m_preserveDirectoryStructureCheckbox = nullptr;
    QCheckBox* m_useCustomOutputNamingSchemeCheckbox = nullptr;
    QCheckBox* m_useTwoDigitTrackNumberCheckbox = nullptr;
    QCheckBox* m_renameFilesWhenUpdatingMetadataOnlyCheckbox = nullptr;
    QCheckBox* m_openOutputDirectoryCheckbox = nullptr;
    QCheckBox* m_skipFilesOfSameTypeCheckbox = nullptr;
    QLabel* m_skipFilesOfSameTypeDescription = nullptr;

    // The sample track and output format of the preview.
    AudioMetadata m_testMetadata;
    EncoderSettings m_testEncoderSettings;
    QString m_testSourcePath;
};
