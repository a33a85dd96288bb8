// The main window's rows beyond their text: what the last batch did with
// each file, the PSP thumbnails grabbed by hand, and the job list kept from
// one start of the program to the next.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <unistd.h>

#include "app/job_list_file.h"
#include "app/log.h"
#include "app/video_title.h"
#include "convert/batch.h"
#include "convert/thumb_grab.h"
#include "media/tracks.h"
#include "ui/job_list.h"
#include "ui/loading_dlg.h"
#include "ui/main_dlg.h"

int CMainDlg::RowOf(const VideoItemData* item) const {
    for (size_t i = 0; i < m_Items.size(); ++i)
        if (m_Items[i].get() == item) return int(i);
    return -1;
}

CMainDlg::RowState CMainDlg::StateOfRow(int row) const {
    if (row < 0 || row >= int(m_Items.size())) return {};
    auto it = m_RowStates.find(m_Items[size_t(row)].get());
    return it == m_RowStates.end() ? RowState() : it->second;
}

QImage CMainDlg::RowPicture(const QString& thumbFile) const {
    QImage img(thumbFile);
    if (img.isNull()) return img;
    return img.scaled(89, 68, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

void CMainDlg::ShowRowState(int row) {
    const RowState state = StateOfRow(row);
    int kind = CJobList::kNoOutcome;
    switch (state.outcome) {
        case JobOutcome::Converted: kind = CJobList::kOutcomeConverted; break;
        case JobOutcome::Stopped: kind = CJobList::kOutcomeStopped; break;
        case JobOutcome::Failed:
        case JobOutcome::NotConverted: kind = CJobList::kOutcomeFailed; break;
        case JobOutcome::None: break;
    }
    m_pList->SetRowOutcome(row, state.outcome == JobOutcome::None ? QString() : state.outcomeText, kind);
    if (!state.grabbedThumb.isEmpty()) {
        QImage picture = RowPicture(state.grabbedThumb);
        if (!picture.isNull()) m_pList->SetRowThumbnail(row, picture);
    }
}

void CMainDlg::ShowRowTitle(int row) {
    if (row < 0 || row >= int(m_Items.size())) return;
    m_pList->SetRowTitle(row, QString::fromStdString(VideoItemTitle(*m_Items[size_t(row)])));
}

void CMainDlg::onRowTitleEdited(int row, const QString& title) {
    if (row < 0 || row >= int(m_Items.size())) return;
    // While files are added or converted the jobs stay as they are.
    if (IsBusy()) {
        ShowRowTitle(row);
        return;
    }
    VideoItemData& item = *m_Items[size_t(row)];
    const std::string text = CleanTitleTag(title.toStdString());
    // Unchanged (Enter on the title as it was) is no edit.
    if (text == VideoItemTitle(item) || (text.empty() && item.strTitle.empty())) return;
    item.strTitle = text;
    ShowRowTitle(row);
    GetSourceInformation();
    ListChanged();
}

void CMainDlg::ApplyResult(const VideoItemData* item, const BatchJobResult& r) {
    const int row = RowOf(item);
    if (row < 0) return;
    RowState& state = m_RowStates[item];
    using O = BatchJobResult::Outcome;
    switch (r.outcome) {
        case O::Converted: state.outcome = JobOutcome::Converted; break;
        case O::Stopped: state.outcome = JobOutcome::Stopped; break;
        case O::Failed:
        case O::Refused: state.outcome = JobOutcome::Failed; break;
        case O::NotRun: state.outcome = JobOutcome::NotConverted; break;
    }
    QString text = QString::fromStdString(JobOutcomeText(r));
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    state.outputFile.clear();
    if ((r.outcome == O::Converted || r.outcome == O::Stopped) && !r.strOutputFile.empty()) {
        state.outputFile = QString::fromStdString(r.strOutputFile);
        text += QStringLiteral(" \u2192 ") + QFileInfo(state.outputFile).fileName();
    }
    state.outcomeText = text;
    ShowRowState(row);
    ListChanged();
}

bool CMainDlg::SaveJobListNow() {
    std::vector<SavedJob> jobs;
    for (size_t i = 0; i < m_Items.size(); ++i) {
        const VideoItemData& item = *m_Items[i];
        const RowState state = StateOfRow(int(i));
        SavedJob job;
        job.strFile = item.filepath;
        job.dStartTime = item.dStartTime;
        job.dEndTime = item.dEndTime;
        job.strGrabbedThumb = state.grabbedThumb.toStdString();
        job.outcome = state.outcome;
        job.strOutcomeText = state.outcomeText.toStdString();
        job.strOutputFile = state.outputFile.toStdString();
        job.bTracks = !item.tracks.strText.empty();  // the file had something to choose
        const TrackChoice& t = item.tracks;
        // Streams by their numbers per kind; by their indexes in the file
        // only when a choice came without its numbers.
        job.bStreamIndexes = (t.nAudioStream >= 0 && t.nAudioNumber <= 0) ||
                             (t.nSubtitleStream >= 0 && t.nSubtitleNumber <= 0);
        job.nAudioNumber = t.nAudioStream >= 0 ? t.nAudioNumber : 0;
        job.nSubtitleNumber = t.nSubtitleStream >= 0 ? t.nSubtitleNumber : 0;
        job.nAudioStream = t.nAudioStream;
        job.nSubtitleStream = t.nSubtitleStream;
        job.strSubtitleFile = t.strSubtitleFile;
        job.crop = item.crop;
        job.strTitle = item.strTitle;
        job.strSubtitleEncoding = t.strSubtitleEncoding;
        jobs.push_back(std::move(job));
    }
    const std::string path = m_strJobListFile.empty() ? JobListFilePath() : m_strJobListFile;
    std::string error;
    m_bJobListSaved = SaveJobList(path, jobs, &error);
    if (!m_bJobListSaved) LogMessage(kLogWarn, "Job list not saved to %s: %s", path.c_str(), error.c_str());
    return m_bJobListSaved;
}

QString CMainDlg::HoldGrabbedThumb(const QString& thumb) {
    const QString folder = QString::fromStdString(HeldThumbFolder());
    const QFileInfo info(thumb);
    if (info.absolutePath() == folder) return thumb;
    // A list of an older version keeps the picture in the output folder
    // under a video's name. Without its MP4 it only waits for its job and
    // moves to the waiting place; beside its MP4 it is that video's
    // thumbnail, which stays where it is: the row takes a copy.
    CreateFolderPath(folder.toStdString());
    const QString held = folder + QStringLiteral("/grab-%1-%2.THM").arg(::getpid()).arg(info.completeBaseName());
    const QString video = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".MP4");
    const bool paired = QFileInfo::exists(video) || QFileInfo::exists(video.toLower());
    if (QFile::exists(held)) return thumb;
    if (!paired && QFile::rename(thumb, held)) return held;
    if (QFile::copy(thumb, held)) return held;
    LogMessage(kLogWarn, "The grabbed thumbnail %s stays where it is", thumb.toUtf8().constData());
    return thumb;
}

void CMainDlg::RestoreJobList() {
    const std::string path = m_strJobListFile.empty() ? JobListFilePath() : m_strJobListFile;
    LoadedJobList loaded = LoadJobList(path);
    QStringList gone, refused;
    QList<NotOpenedFile> notOpened;
    if (!loaded.jobs.empty() && !IsBusy()) {
        m_bAdding = true;
        m_bRestoring = true;
        m_pLoading->show();
        for (const SavedJob& job : loaded.jobs) {
            const QString file = QString::fromStdString(job.strFile);
            if (GetPathKind(job.strFile) != 1) {
                gone << file;
                continue;
            }
            VideoItemData* item = AddOneFile(file, notOpened);
            QCoreApplication::processEvents();
            if (!item) {
                refused << file;
                continue;
            }
            // The saved range, within the file as it is now.
            const double length = item->dSourceLength;
            if (job.dEndTime > job.dStartTime && job.dStartTime < length) {
                item->dStartTime = job.dStartTime;
                item->dEndTime = std::min(job.dEndTime, length);
            }
            if (job.bTracks) {
                const media::MediaTracks tracks = media::ProbeTracks(item->filepath);
                TrackChoice kept;
                if (job.bStreamIndexes) {
                    // An older list: stream indexes in the file, taken as they were meant.
                    kept.nAudioStream = job.nAudioStream;
                    kept.nSubtitleStream = job.nSubtitleStream;
                } else {
                    // A number the file no longer has falls back to the default choice.
                    constexpr int kGone = 1 << 30;
                    auto stream = [&](int number, bool audio) {
                        if (number <= 0) return -1;
                        const int index = media::StreamOfTrackNumber(tracks, number, audio);
                        return index >= 0 ? index : kGone;
                    };
                    kept.nAudioStream = stream(job.nAudioNumber, true);
                    kept.nSubtitleStream = stream(job.nSubtitleNumber, false);
                }
                kept.strSubtitleFile = job.strSubtitleFile;
                kept.strSubtitleEncoding = job.strSubtitleEncoding;
                item->tracks = media::KeptTrackChoice(tracks, kept, item->tracks);
            }
            item->crop = job.crop;
            item->strTitle = job.strTitle;
            ShowRowTitle(int(m_Items.size()) - 1);
            RowState& state = m_RowStates[item];
            state.outcome = job.outcome;
            state.outcomeText = QString::fromStdString(job.strOutcomeText);
            state.outputFile = QString::fromStdString(job.strOutputFile);
            if (!job.strGrabbedThumb.empty() && GetPathKind(job.strGrabbedThumb) == 1)
                state.grabbedThumb = HoldGrabbedThumb(QString::fromStdString(job.strGrabbedThumb));
            ShowRowState(int(m_Items.size()) - 1);
        }
        GetSourceInformation();
        RefreshItemTexts();
        m_pLoading->hide();
        m_bAdding = false;
        m_bRestoring = false;
        // What could not be read back is left out of the list from now on.
        if (!gone.isEmpty() || !refused.isEmpty()) ListChanged();
    }
    // The saved files that can no longer be opened, in one window.
    if (!notOpened.isEmpty() && m_Prompts.notOpened) m_Prompts.notOpened(this, notOpened);
    if (!gone.isEmpty())
        Message(QStringLiteral("%1 of the last session's files %2 gone and %3 left out of the list:\n%4")
                    .arg(gone.size())
                    .arg(gone.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                    .arg(gone.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                    .arg(gone.join(QLatin1Char('\n'))));
    if (loaded.bDamaged) {
        QString text = QStringLiteral("The saved job list %1 is damaged (%2).")
                           .arg(QString::fromStdString(path), QString::fromStdString(loaded.strError));
        if (!loaded.strDamagedCopy.empty())
            text += QStringLiteral("\nIt was kept as %1; %2 of its files could be read back.")
                        .arg(QString::fromStdString(loaded.strDamagedCopy))
                        .arg(loaded.jobs.size());
        Message(text);
    }
}
