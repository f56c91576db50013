// The parameter image and everything kept with it: the saved copy (the state
// last written to /data/ram_device_info), the scaler's applied copy, the 16
// user-mode slots and the processor register bytes of the PC protocol; the
// accessors the pages, the protocol and the chip managers use, and the
// notification sig_update_para that the GUI thread turns into page refreshes
// and persistence (SyncUpdate::para_sync).
//
// Writers that must reach the chips follow the apply rule: lock
// c331_manage::para_mutex, write the image, raise c331_manage::para_change_flag
// (normally to 1), unlock. ParaWriteLock below does exactly that.
//
// Three copies of the image, three roles:
//   ram_para         the live image every subsystem reads and writes.
//   RAM_SAVED_IMAGE  what /data/ram_device_info holds; refreshed only by the
//                    load and by SyncUpdate::para_sync. The pages compare
//                    against it (QevLanguageChanged, QevSetImageSource).
//   applied copy     what the scaler manager has applied; the reference of its
//                    diff. Refreshed only by the scaler's own pass
//                    (QevApplyBegin / QevApplyEnd), so a persist that runs
//                    between a write and the scaler's next pass can never hide
//                    the write from the scaler.
// A scaler pass applies from a fourth copy, the pass image, taken when the
// pass begins: it holds c331_manage::para_mutex only to take it and to end
// the pass, and writers go on meanwhile.
#pragma once

#include <QObject>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/global.h"
#include "core/ram_layout.h"
#include "platform/lock_rank.h"

class c331_manage;

// One input crop as exchanged with the pages: on input only x, y, width and
// height are used (low 16 bits each) and `key` carries the source id; a crop
// read back carries the entry's 16-bit key there.
struct CROP_PARA {
    int key;
    int x;
    int y;
    int width;
    int height;
};

class QevRamPara : public QObject {
    Q_OBJECT
public:
    // Creates and loads the singleton on the first call (after the
    // configuration store has made sure the parameter file exists).
    static QevRamPara* pInstance();
    static QevRamPara* p_qevrampara_config;
    ~QevRamPara() override;

    // ---- members, in the order of the object ----
    // Held by the receiver drivers while they write or clear RAM_SOURCE_INFO.
    lock_rank::Mutex source_info_mutex{"QevRamPara::source_info_mutex", lock_rank::Rank::SourceInfo};
    unsigned char ram_para[RAM_IMAGE_SIZE];                                     // the image
    unsigned char RAM_SAVED_IMAGE[RAM_IMAGE_SIZE];                              // as last persisted
    unsigned char RAM_USER_MODE_SLOT[RAM_USER_MODE_COUNT][RAM_USER_MODE_SLOT_SIZE];
    unsigned char RAM_REG_BLOCK[RAM_REG_BLOCK_SIZE];                            // runtime only
    // The LED canvas (width, height, splice mode) a PC's commit handed over,
    // with the generation the saved copy had then (QevSavedGeneration): the
    // saved copy takes the canvas only once the scaler has applied it,
    // seconds later, and until it is kept anew a later commit finds the
    // canvas handed over already. Runtime only; read and written with
    // c331_manage::para_mutex held.
    struct LedHandOver {
        unsigned savedGeneration;
        std::array<uint16_t, 3> canvas;
    };
    std::optional<LedHandOver> led_handed_over;

    // ---- 16-bit little-endian access ----
    static uint16_t get16(const unsigned char* buf, unsigned off) {
        return static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8));
    }
    static void put16(unsigned char* buf, unsigned off, uint16_t v) {
        buf[off] = static_cast<unsigned char>(v & 0xFF);
        buf[off + 1] = static_cast<unsigned char>(v >> 8);
    }
    uint16_t word(unsigned off) const { return get16(ram_para, off); }
    void setWord(unsigned off, uint16_t v) { put16(ram_para, off, v); }
    // The saved copy is kept by the GUI thread (SyncUpdate::para_sync) and
    // read by a PC's commit on its transport thread too: its words are read,
    // and it is compared and kept, under its own lock.
    uint16_t savedWord(unsigned off) const {
        std::lock_guard lock(saved_mutex_);
        return get16(RAM_SAVED_IMAGE, off);
    }
    bool QevSavedIs(const unsigned char* image) const;
    void QevKeepSaved(const unsigned char* image);
    // How many times the saved copy has been kept (QevKeepSaved) since load.
    unsigned QevSavedGeneration() const {
        std::lock_guard lock(saved_mutex_);
        return saved_generation_;
    }
    // A copy of the whole image taken under the locks of the writers that
    // run beside the GUI thread: the receivers' source information
    // (source_info_mutex) and the PC's staged writes. Takes no other lock, so
    // it may run inside a notification.
    void snapshot(unsigned char* out);

    // ---- notification ----
    // Emits sig_update_para(code); any thread. Outside the object's own
    // thread (the panel's) under Utils::_test_signal_mutex.
    int test_signal(int code);
    int ram_para_save() { return test_signal(1); }

    // ---- PC protocol writes (staged: no lock, no flag; a later command commits) ----
    // Image write: 1 and nothing copied when addr + len passes 4096, else 0.
    int QevRamParaDeal(unsigned char* buf, unsigned short len, unsigned int addr);
    // User-mode write: m = addr bits 12-19 (1..16), k = low 12 bits; 1 and
    // nothing copied unless m is 1..16 and k + len stays within the 4096-byte
    // record, else 0.
    int QevModeUserRamParaDeal(unsigned char* buf, unsigned short len, unsigned int addr);

    // ---- settings ----
    // EDID timing offered on input `source` (0..5; others write nothing), under the apply rule.
    void QevSetEDIDPara(int source, short width, short height, short hz);
    // 1 (and g_language refreshed) when RAM_LANGUAGE differs from its saved copy.
    int QevLanguageChanged();
    // The language the image holds (RAM_LANGUAGE's low byte), read and
    // written under the lock of the PC's writes (a writer also holds the
    // apply rule's lock).
    uint8_t QevLanguage();
    void QevSetLanguage(uint8_t language);
    // Low byte of RAM_CUR_MODE when it is 16 or less, else 0.
    int QevGetCurrentModeIndex();

    // ---- user modes ----
    int QevUserModeSaved(int i);                 // 1 when slot i holds markers 0xAA 0xAA
    int QevUserModeIndex(char from, char dir);   // dir 0 previous, 1 next, 2 from; 0x100 none
    // op 0: load slot i from its file; op 1: delete its files, then reload
    // (leaving it empty). 1 when a file was read.
    int mode_file_deal(int i, int op);
    // Stores the live mode block into slot idx as a saved mode and writes its
    // file; with no_osd 0 and RAM_OSD_ON 1 also copies /data/configs/omenu.json
    // to its OSD file. The work of MainWindow::mode_file_write. 0 when written.
    int mode_file_write(int idx, int no_osd);
    // Replaces the OSD file of slot idx by a copy of /data/configs/omenu.json,
    // whole: a cut leaves the old copy or the new one. Without omenu.json the
    // copy stays as it was. 0 when copied.
    int mode_osd_copy(int idx);
    // Writes slot i's 4096-byte record to its file as it stands. 0 when written.
    int mode_record_write(int i);
    // "/data/modes/custom_mode<i+1>" and "/data/modes/MO<nn>.json" (nn = i+1 in
    // two lower-case hex digits) of slot i.
    static std::string mode_file_path(int i);
    static std::string mode_osd_path(int i);

    // ---- parameter file ----
    // Rewrites the parameter file from the default list and reloads the image.
    void ram_para_reset();
    // Writes image offsets 0x300..0xFFF of `image` into /data/ram_device_info
    // (file bytes 2..3329), keeping the file's other bytes. The file must
    // exist: RAM_FILE_WRITTEN, RAM_FILE_MISSING (nothing written), or
    // RAM_FILE_FAILED (it could not be replaced and still holds its old content).
    enum { RAM_FILE_WRITTEN = 0, RAM_FILE_MISSING = 1, RAM_FILE_FAILED = 2, RAM_FILE_UNCHANGED = 3 };
    int ram_file_write(const unsigned char* image);
    // Writes the live image to the parameter file unless the file already
    // holds it (RAM_FILE_UNCHANGED); else as ram_file_write. Any thread:
    // `image` receives the copy taken, under the same lock as the write, so
    // of two callers the later copy is the one the file keeps. Does not touch
    // the saved copy, which the GUI thread keeps (SyncUpdate::para_sync).
    int save_image(unsigned char* image);
    // Removes what stores of the user-mode files cut short have left.
    static void remove_mode_temporaries();

    // ---- the store requests (RAM_MODE_SAVE_REQ) ----
    // A PC (or the panel) asks for the mode block to be stored as user mode
    // n by writing n into the request word; the panel's thread serves the
    // request at its next sync (SyncUpdate::para_sync), which looks at the
    // word once a sync. A PC's commit that commits a request waits until it
    // is served, so that it is answered only once the mode is stored.
    struct StoreRequest {
        uint16_t mode = 0;    // 1..16 (0: none; above 16 names no slot)
        unsigned look = 0;    // the sync's look at the word: served by the first look after this one
    };
    // The panel's thread, once a sync: takes the request the word holds and
    // clears the word, in one step against the PC's writes of it.
    StoreRequest QevTakeStoreRequest();
    // A PC's recall of a user mode drops the request the word holds (the
    // caller holds the writers' lock; the sync takes the word without it).
    void QevDropStoreRequest();
    // The panel's thread: the request it took was served, its mode stored or not.
    void QevStoreServed(const StoreRequest& taken, bool stored);
    // A PC's commit: the request a PC wrote since the previous commit
    // (mode 0 when none). The word is one for every PC: a commit answers for
    // the request written last, whoever wrote it.
    StoreRequest QevStoreTicket();
    // True while a PC's request waits for a commit (what QevStoreTicket
    // would take): that commit will wait for the panel's thread.
    bool QevStoreRequested();
    // Waits in real time (the caller holds no lock) until the first sync
    // after the request was written has looked at it: true when that mode
    // has been stored since; false when the request was dropped or
    // overwritten before it was served, the store failed, or no sync came
    // within `limit`. On the panel's own thread it does not wait: it asks
    // for the sync, which runs at once where the panel listens.
    bool QevWaitStored(const StoreRequest& ticket, std::chrono::milliseconds limit);

    // ---- crops and window sources ----
    void QevCropSourceInit();
    int QevGetCropID(int source, int n);
    int QevAddCropID(int source);
    int QevGetSourceNum(int source, int n);
    void QevGetCropPara(int source, int nth, CROP_PARA* out, int* index);
    void QevSetCropPara(char source, char nth, CROP_PARA* in);
    void QevAddNewCrop(int source, CROP_PARA* in);
    void QevDeleteCrop(char source, char nth);
    // block 0: buf is the image; block 1: buf is a user-mode block (image 0x380 = 0).
    int QevGetImageSource(unsigned char* buf, unsigned char window, short* is_crop, char* crop_index,
                          unsigned char block);
    void QevSetImageSource(int nth, char source, char window);

    // ---- the scaler manager's applied copy ----
    // The scaler's pass:
    //     lock para_mutex; QevApplyBegin(); unlock
    //     ... for each word: if the pass image's word(off) differs from
    //         QevAppliedWord(off), apply it, that being the old value ...
    //     lock para_mutex; QevApplyEnd();
    //     test_signal(flag); lower the flag unless raised meanwhile; unlock
    // QevApplyBegin copies the image into the pass image; QevApplyEnd makes
    // the applied copy equal to the pass image. What writers place while the
    // pass runs is not in it: it stays a difference for the next pass,
    // whole. At load the applied copy equals the image.
    void QevApplyBegin();
    void QevApplyEnd();
    // The image as the running pass took it (the last pass's once it ended);
    // read by the scaler's thread only.
    const unsigned char* QevPassImage() const { return pass_image_; }
    // Bytes [off, off + len) keep their applied value at QevApplyEnd: a
    // change the pass could not apply yet stays a difference for a later pass.
    void QevApplyKeep(unsigned off, unsigned len);
    // Writes a word that the chips already show (the FPGA manager's
    // brightness): the image and the applied copy both take it (a running
    // pass's applied copy at its end), so the scaler's diff never sees it.
    // Called with c331_manage::para_mutex held.
    void QevWriteApplied(unsigned off, uint16_t v);
    // A word read under the lock the PC's staged writes and QevWriteApplied
    // take (a leaf): for a thread that must not wait for the writers' lock,
    // which a scaler's pass holds.
    uint16_t QevStagedWord(unsigned off);
    // A word the scaler itself works out and writes into the image (the
    // panel set-up's output offsets and report), without raising the change
    // flag: into the image under c331_manage::para_mutex, and into the
    // running pass's image, so that the pass hands it on in the same pass.
    void QevScalerWrite(unsigned off, uint16_t v);
    bool QevApplyChanged(unsigned off) const { return word(off) != get16(applied_, off); }
    uint16_t QevAppliedWord(unsigned off) const { return get16(applied_, off); }
    const unsigned char* QevAppliedImage() const { return applied_; }

signals:
    void sig_update_para(int code);

private:
    QevRamPara();
    void load();
    void loadParameterFile();
    void clearStartFields();
    void finishStoreRequest();
    int findCropEntry(int source, int nth);

    unsigned char applied_[RAM_IMAGE_SIZE];
    unsigned char pass_image_[RAM_IMAGE_SIZE];    // the image when the running pass began
    unsigned char written_applied_[RAM_IMAGE_SIZE];   // 1 = QevWriteApplied during the pass
    unsigned char kept_[RAM_IMAGE_SIZE];          // 1 = left unapplied by the running pass
    bool pass_running_ = false;
    // staged writes against the pass bookkeeping
    lock_rank::Mutex stage_mutex_{"QevRamPara's stage", lock_rank::Rank::Leaf};
    unsigned char file_image_[RAM_IMAGE_SIZE];   // the image the parameter file holds
    // save_image's copy, write and file_image_, across the file's store
    lock_rank::Mutex save_mutex_{"QevRamPara::save_mutex_", lock_rank::Rank::ImageSave, lock_rank::Across::SlowWork};
    // RAM_SAVED_IMAGE against the PC's commit
    mutable lock_rank::Mutex saved_mutex_{"QevRamPara's saved copy", lock_rank::Rank::Leaf};
    unsigned saved_generation_ = 0;              // under saved_mutex_
    // The store requests: the syncs' looks at the word and the request a PC
    // wrote last, under stage_mutex_ (the lock of the PC's writes); the
    // looks served and each slot's last store, under store_mutex_ (a leaf).
    unsigned store_looks_ = 0;
    std::optional<StoreRequest> pc_store_request_;
    struct SlotStore {
        unsigned look = 0;
        bool stored = false;
    };
    lock_rank::Mutex store_mutex_{"QevRamPara's store requests", lock_rank::Rank::Leaf};
    std::condition_variable_any store_served_;
    unsigned store_looks_served_ = 0;
    SlotStore slot_stores_[RAM_USER_MODE_COUNT];
};

// One whole copy of the parameter image, read as the image is: how the
// scaler manager reads its parameters (c331_manage::image()).
struct ParaImage {
    const unsigned char* ram_para = nullptr;   // nullptr: there is no image
    uint16_t word(unsigned off) const { return QevRamPara::get16(ram_para, off); }
    explicit operator bool() const { return ram_para != nullptr; }
};

// The writer's side of the hand-off with the scaler manager: holds
// c331_manage::para_mutex for its lifetime and raises
// c331_manage::para_change_flag to `flag` just before it unlocks (unless
// cancel() was called). While the program starts and main has not made the
// manager yet, it holds c331_manage::pending_mutex instead and leaves the
// flag in c331_manage::pending_flag; outside a start-up it makes the manager
// when there is none.
class ParaWriteLock {
public:
    explicit ParaWriteLock(uint8_t flag = 1);
    // A staged write: raises no flag and never makes the manager.
    struct Staged {};
    explicit ParaWriteLock(Staged);
    ~ParaWriteLock();
    ParaWriteLock(const ParaWriteLock&) = delete;
    ParaWriteLock& operator=(const ParaWriteLock&) = delete;
    void cancel() { raise_ = false; }

private:
    void acquire(bool makeManager);

    c331_manage* mgr_ = nullptr;   // nullptr: pending_ is held
    std::unique_lock<lock_rank::Mutex> pending_;
    uint8_t flag_;
    bool raise_ = true;
};
