#include "AudioHub.h"

#include "LayoutTransfer.h"
#include "PoolTags.h"

namespace {

using Guard = QueuedLockGuard;

bool UsableSampleSize(ULONG bytesPerSample)
{
    return bytesPerSample >= 2 && bytesPerSample <= 4;
}

// The buffers a client hands over: one interleaved buffer for an explicit
// channel count, else an array with one buffer per channel.
const BYTE* const* ClientBuffers(PVOID const& buffer, bool explicitChannels)
{
    return explicitChannels ? reinterpret_cast<const BYTE* const*>(&buffer)
                            : static_cast<const BYTE* const*>(buffer);
}

} // namespace

// --- Client records ---------------------------------------------------------------------------

HubClient::HubClient()
{
    KeInitializeSpinLock(&lock_);
}

void HubClient::TakeBusy()
{
    // The holder never blocks while it has the flag: a short spin.
    while (InterlockedExchange(&busy_, 1) != 0) {
    }
}

LONG RenderHubClient::Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample,
                                ULONG channels, ULONG firstChannel)
{
    if (!UsableSampleSize(bytesPerSample))
        return E_FAIL;
    Guard guard(lock_);
    if (active_)
        return E_FAIL;
    key_ = static_cast<LONG>(configuration.configurationId);
    if (frames > configuration.maximumBufferFrames)
        return E_FAIL;
    frames_ = frames;
    formatCode_ = MakeSampleFormat(bytesPerSample);
    explicitChannels_ = channels != 0;
    channels_ = channels != 0 ? channels : configuration.outputChannelCount;
    firstChannel_ = firstChannel;
    return 0;
}

LONG RenderHubClient::SetBuffer(PVOID buffer, ULONG frames)
{
    Guard guard(lock_);
    if (queued_)
        return E_FAIL;
    buffer_ = buffer;
    if (frames != 0)
        frames_ = frames;
    return 0;
}

void RenderHubClient::Reset()
{
    TakeBusy();
    {
        Guard guard(lock_);
        position_ = -1;
        pending_ = 0;
    }
    ReleaseBusy();
}

void RenderHubClient::SetActive(bool active)
{
    TakeBusy();
    {
        Guard guard(lock_);
        active_ = active;
        queued_ = false;
        position_ = -1;
        pending_ = 0;
    }
    ReleaseBusy();
}

bool RenderHubClient::IsQueued()
{
    Guard guard(lock_);
    return queued_;
}

CaptureHubClient::CaptureHubClient(CaptureClientCallback* callback, bool direct)
    : ringAllocator_(RING_POOL_TAG), ring_(&ringAllocator_, 1), callback_(callback), direct_(direct)
{
    KeInitializeSpinLock(&deliveryLock_);
    layout_.entries = entries_;
}

CaptureHubClient::~CaptureHubClient()
{
    ring_.Release();
}

void CaptureHubClient::SetActive(bool active)
{
    Guard guard(lock_);
    active_ = active;
    if (!active) {
        filled_ = kNoBlock;
        ring_.ResetPositions();
        overflow_ = 0;
        position_ = -1;
    }
}

LONG CaptureHubClient::Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample,
                                 ULONG channels, ULONG firstChannel)
{
    if (active_ || !UsableSampleSize(bytesPerSample))
        return E_FAIL;
    Guard guard(lock_);
    key_ = static_cast<LONG>(configuration.configurationId);
    inputLayout_ = {configuration.inputStreamCount, configuration.inputStreams};
    frames_ = frames;
    formatCode_ = MakeSampleFormat(bytesPerSample);
    explicitChannels_ = channels != 0;
    channels_ = channels != 0 ? channels : configuration.inputChannelCount;
    firstChannel_ = firstChannel;
    if (explicitChannels_) {
        entries_[0] = {formatCode_, channels_, 0, 0};
        layout_.count = 1;
    } else {
        layout_.count = channels_ < kMaxEntries ? channels_ : kMaxEntries;
        for (ULONG i = 0; i < layout_.count; ++i)
            entries_[i] = {formatCode_, 1, 0, 0};
    }
    const ULONG ringFrames = frames > kMinimumRingFrames ? frames : kMinimumRingFrames;
    if (layout_.count != 0)
        ring_.Configure(ringFrames, layout_.count, entries_, 1);
    else
        ring_.Release();
    overflow_ = 0;
    configured_ = true;
    return 0;
}

ULONG CaptureHubClient::Backlog() const
{
    return channels_ != 0 ? ring_.Used() + overflow_ : overflow_;
}

LONG CaptureHubClient::SetBuffer(PVOID buffer, ULONG frames)
{
    bool complete = false;
    {
        Guard guard(lock_);
        if (!configured_ || (filled_ != kNoBlock && filled_ < frames_))
            return E_FAIL;
        if (frames != 0)
            frames_ = frames;
        buffer_ = buffer;
        const ULONG backlog = Backlog();
        if (backlog == 0) {
            filled_ = 0;
        } else {
            const ULONG excess = backlog >= frames_ ? backlog - frames_ : 0;
            complete = backlog >= frames_;
            if (channels_ != 0) {
                const ULONG used = ring_.Used();
                const ULONG take = used < frames_ ? used : frames_;
                auto* const* buffers = const_cast<BYTE* const*>(ClientBuffers(buffer_, explicitChannels_));
                ring_.Read(buffers, 0, take, false, false);
                if (ring_.Used() == 0) {
                    if (overflow_ == 0) {
                        filled_ = take;
                    } else if (excess == 0) {
                        filled_ = backlog;
                        overflow_ = 0;
                    } else {
                        overflow_ = excess;
                        filled_ = frames_;
                    }
                } else {
                    filled_ = frames_;
                }
            } else {
                overflow_ = excess;
                filled_ = backlog - excess;
            }
        }
    }
    if (complete && callback_ != nullptr)
        callback_->OnPeriod(this);
    return 0;
}

bool CaptureHubClient::IsFilling()
{
    Guard guard(lock_);
    return filled_ < frames_;
}

void CaptureHubClient::LockDelivery()
{
    KeAcquireInStackQueuedSpinLock(&deliveryLock_, &deliveryHandle_);
}

void CaptureHubClient::UnlockDelivery()
{
    KeReleaseInStackQueuedSpinLock(&deliveryHandle_);
}

LONG CaptureHubClient::Deliver(ULONG frames, const BYTE* const* data, ULONG key, ULONG* flagsOut)
{
    if (static_cast<LONG>(key) != key_)
        return E_FAIL;
    if (channels_ != 0 && inputLayout_.UsableCount() == 0)
        return 1;
    if (data == nullptr)
        return E_FAIL;
    if (frames == 0)
        return 0;
    const ULONG given = frames;
    KLOCK_QUEUE_HANDLE delivery;
    KeAcquireInStackQueuedSpinLock(&deliveryLock_, &delivery);
    bool complete = false;
    ULONG flags = 0;
    {
        Guard guard(lock_);
        if (!active_) {
            KeReleaseInStackQueuedSpinLock(&delivery);
            return E_FAIL;
        }
        const ULONG room = filled_ < frames_ ? frames_ - filled_ : 0;
        ULONG taken = 0;
        if (room > 0) {
            taken = frames < room ? frames : room;
            if (channels_ != 0) {
                auto* const* buffers = const_cast<BYTE* const*>(ClientBuffers(buffer_, explicitChannels_));
                TransferLayout(taken, channels_, false, true, inputLayout_, data, firstChannel_, 0, layout_, buffers,
                               0, filled_, nullptr);
            }
            filled_ += taken;
            complete = filled_ == frames_;
            frames -= taken;
        } else if (!direct_) {
            complete = true;
        }
        const bool full = !(filled_ < frames_);
        if (full && frames > 0) {
            const ULONG free = channels_ != 0 && ring_.PlaneCount() != 0 ? ring_.FreeFrom(MultiChannelRing::kWriteIndex)
                                                                          : 0;
            ULONG keep = frames;
            if (free < frames) {
                if (channels_ != 0)
                    flags |= kHubFlagCaptureOverflow;
                overflow_ += frames - free;
                keep = free;
            }
            if (channels_ != 0 && keep != 0)
                ring_.WriteFrames(keep, false, 0, inputLayout_, data, firstChannel_, channels_, taken);
        }
    }
    if (flags != 0 && callback_ != nullptr)
        callback_->OnHubFlags(this, flags);
    if (complete && callback_ != nullptr)
        callback_->OnPeriod(this);
    KeReleaseInStackQueuedSpinLock(&delivery);
    if (flagsOut != nullptr)
        *flagsOut = flags;
    return static_cast<LONG>(given);
}

void DirectHubClient::SetActive(bool active)
{
    TakeBusy();
    CaptureHubClient::SetActive(active);
    displaced_ = false;
    ReleaseBusy();
}

LONG DirectHubClient::Configure(const AudioConfiguration& configuration, ULONG frames, ULONG bytesPerSample,
                                ULONG channels, ULONG firstChannel)
{
    if (frames > configuration.maximumBufferFrames)
        return E_FAIL;
    return CaptureHubClient::Configure(configuration, frames, bytesPerSample, channels, firstChannel);
}

void DirectHubClient::Place(LONG position, LONG lead, ULONG framesRead, ULONG capacity)
{
    position_ = position;
    lead_ = lead;
    readMark_ = framesRead;
    capacity_ = capacity;
    displaced_ = false;
}

void DirectHubClient::MoveOn(ULONG frames)
{
    if (position_ < 0)
        return;
    position_ = static_cast<LONG>(capacity_ != 0 ? (static_cast<ULONG>(position_) + frames) % capacity_
                                                 : static_cast<ULONG>(position_) + frames);
    lead_ += static_cast<LONG>(frames);
}

LONG DirectHubClient::WriteOutput(PVOID buffer)
{
    if (sink_ == nullptr || !TryTakeBusy())
        return E_FAIL;
    LONG result = E_FAIL;
    if (active_) {
        // The owner writes on its own thread, and may come after the
        // transport has read past the block's place: by less than a block,
        // the engine sees it; by more, the place looks like room far ahead
        // (positions wrap with the ring), and the block would wait there a
        // whole pass of the ring to be mixed into the block written there
        // then. The counts tell: such a block is dropped, its place skipped.
        // Counts that went back mean the stream started again under the
        // client: its place went with the old stream's positions, and the
        // block is dropped with it. The client is unplaced, and the hub
        // places it afresh where the new stream plays, in the next period,
        // and serves it in that period as a client the stream restarted
        // under (no restart flag need come with the new stream).
        const ULONG read = sink_->FramesRead();
        const LONG elapsed = static_cast<LONG>(read - readMark_);
        const LONG lead = lead_ - elapsed;
        if (position_ >= 0 && elapsed < 0) {
            position_ = -1;
            displaced_ = true;
            result = AudioEngine::kBehind;
        } else if (position_ >= 0 && lead < 0) {
            MoveOn(frames_);
            result = AudioEngine::kBehind;
        } else {
            PVOID const block = buffer;
            const LONG before = position_;
            result = sink_->WriteRender(&position_, ClientBuffers(block, explicitChannels_), frames_, formatCode_,
                                        explicitChannels_ ? channels_ : 0, firstChannel_);
            if (position_ != before)
                lead_ += static_cast<LONG>(frames_);
        }
        lead_ -= elapsed;
        readMark_ = read;
        if (result < 0 && callback_ != nullptr)
            callback_->OnHubFlags(this, kHubFlagRenderBehind);
    }
    ReleaseBusy();
    return result;
}

// --- The hub -------------------------------------------------------------------------------------

AudioHub::AudioHub()
{
    KeInitializeSpinLock(&listLock_);
    KeInitializeSpinLock(&countLock_);
    KeInitializeSpinLock(&configurationLock_);
    configuration_.configurationId = 0xFFFFFFFF;
}

AudioHub::AudioHub(AudioEngine& engine) : AudioHub()
{
    engine_ = &engine;
    engine.SetListener(this);
    AudioConfiguration configuration{};
    engine.GetConfiguration(&configuration);
    Guard guard(configurationLock_);
    configuration_ = configuration;
}

AudioHub::~AudioHub()
{
    if (engine_ != nullptr)
        engine_->SetListener(nullptr);
    while (renderClients_ != nullptr)
        RemoveRenderClient(renderClients_);
    while (captureClients_ != nullptr) {
        CaptureHubClient* client = captureClients_;
        if (client->direct_) {
            RemoveDirectClient(static_cast<DirectHubClient*>(client));
            DeleteDirectClient(static_cast<DirectHubClient*>(client));
        } else {
            RemoveCaptureClient(client);
        }
    }
}

void AudioHub::SetListener(HubListener* listener)
{
    listener_ = listener;
}

void AudioHub::GetConfiguration(AudioConfiguration* configuration)
{
    Guard guard(configurationLock_);
    *configuration = configuration_;
}

ULONG AudioHub::SetRateIndex(ULONG* key, ULONG index)
{
    if (engine_ == nullptr)
        return 0;
    if (HasActiveClients()) {
        ULONG rateIndex = 0;
        return engine_->GetRateState(key, &rateIndex);
    }
    return engine_->SwitchRate(key, index);
}

LONG AudioHub::GetActiveClientCount()
{
    Guard guard(countLock_);
    return activeCount_;
}

bool AudioHub::HasActiveClients()
{
    return GetActiveClientCount() != 0;
}

ULONG AudioHub::GetMinimumClientFrames()
{
    if (engine_ == nullptr)
        return 0;
    ULONG key = 0;
    ULONG index = 0;
    engine_->GetRateState(&key, &index);
    Guard guard(configurationLock_);
    return index < configuration_.rateCount && configuration_.minimumBufferFrames != nullptr
               ? configuration_.minimumBufferFrames[index]
               : 0;
}

// --- Engine side ------------------------------------------------------------------------------------

void AudioHub::OnConfiguration(const AudioConfiguration& configuration)
{
    {
        Guard guard(configurationLock_);
        configuration_ = configuration;
    }
    const LONG key = static_cast<LONG>(configuration.configurationId);
    Guard list(listLock_);
    for (RenderHubClient* client = renderClients_; client != nullptr; client = client->next_) {
        {
            Guard guard(client->lock_);
            if (!client->active_ || client->key_ == key)
                continue;
            client->position_ = -1;
            client->pending_ = 0;
        }
        client->callback_->OnFormatChange(client, static_cast<ULONG>(key));
    }
    for (CaptureHubClient* client = captureClients_; client != nullptr; client = client->next_) {
        if (!client->active_ || client->key_ == key)
            continue;
        client->position_ = -1;
        client->callback_->OnFormatChange(client, static_cast<ULONG>(key));
    }
}

LONG AudioHub::ServicePeriod(ULONG key, const void* data, ULONG frames, LONG position, ULONG flags)
{
    {
        Guard count(countLock_);
        if (activeCount_ == 0)
            return -1;
    }
    {
        Guard guard(configurationLock_);
        if (key != configuration_.configurationId)
            return -1;
    }
    ULONG id = 0;
    ULONG index = 0;
    LONG result = static_cast<LONG>(engine_->GetRateState(&id, &index));
    const LONG period = static_cast<LONG>(frames);
    const auto* buffers = static_cast<const BYTE* const*>(data);

    Guard list(listLock_);
    for (RenderHubClient* client = renderClients_; client != nullptr; client = client->next_) {
        // The client's owner starts and stops it on its own thread: its
        // state is read and changed here under the client's lock, which is
        // let go before the client is called back.
        bool due = false;
        bool formatChange = false;
        {
            Guard guard(client->lock_);
            if (!client->active_)
                continue;
            client->pending_ -= period;
            LONG e = client->pending_;
            if (client->key_ != static_cast<LONG>(key)) {
                formatChange = true;
                client->position_ = -1;
                client->pending_ = 0;
            } else {
                if ((flags & kHubFlagRestart) != 0) {
                    // The stream started again with its positions reset: the
                    // client is placed afresh here, its queued block written
                    // whole (its owner stopping it instead would drop that
                    // block, or overlap one already written).
                    client->restartRequested_ = true;
                    client->position_ = -1;
                    client->pending_ = 0;
                }
                if (client->queued_) {
                    if (client->position_ < 0) {
                        client->position_ = position;
                        client->pending_ = 0;
                        e = 0;
                        result = 1;
                    }
                    if (e <= 0)
                        due = true;
                    else if (e < result)
                        result = e;
                }
            }
        }
        if (formatChange)
            client->callback_->OnFormatChange(client, key);
        else if (due && WriteBlock(client) != E_PENDING)
            client->callback_->OnPeriod(client);
    }
    for (CaptureHubClient* client = captureClients_; client != nullptr; client = client->next_) {
        bool formatChange = false;
        {
            Guard count(countLock_);
            if (!client->active_)
                continue;
            const bool restarted = (flags & kHubFlagRestart) != 0;
            if (client->key_ != static_cast<LONG>(key)) {
                client->position_ = -1;
                formatChange = true;
            } else if (client->direct_ && !restarted &&
                       PlaceDirectClient(static_cast<DirectHubClient*>(client), position, false)) {
                // New to the stream: placed, or left for the next period;
                // served from then on.
            } else {
                if (client->direct_ && restarted) {
                    // The stream started again with its positions reset, and
                    // the client's place went with them: it is placed afresh
                    // here and served in this period as before, so that the
                    // block it writes now lands where the new stream plays.
                    PlaceDirectClient(static_cast<DirectHubClient*>(client), position, true);
                }
                if (flags != 0)
                    client->callback_->OnHubFlags(client, flags);
                client->Deliver(frames, buffers, key, nullptr);
                LONG e;
                {
                    Guard guard(client->lock_);
                    e = client->filled_ < client->frames_
                            ? static_cast<LONG>(client->frames_ - client->filled_)
                            : static_cast<LONG>(client->frames_) - static_cast<LONG>(client->Backlog());
                }
                if (e < result)
                    result = e > 1 ? e : 1;
            }
        }
        if (formatChange)
            client->callback_->OnFormatChange(client, key);
    }
    return result;
}

void AudioHub::OnRateChanged(ULONG key, ULONG rate)
{
    if (listener_ != nullptr)
        listener_->OnHubRateChanged(key, rate);
}

bool AudioHub::IsRunning()
{
    return GetActiveClientCount() != 0;
}

void AudioHub::OnStreamEvent(LONG code)
{
    if (listener_ != nullptr)
        listener_->OnHubStateChanged(static_cast<ULONG>(code));
    Guard list(listLock_);
    for (RenderHubClient* client = renderClients_; client != nullptr; client = client->next_)
        client->callback_->OnStreamEvent(code);
}

LONG AudioHub::WriteRender(LONG* position, const BYTE* const* buffers, ULONG frames, ULONG formatCode,
                           ULONG channels, ULONG firstChannel)
{
    ULONG key;
    {
        Guard guard(configurationLock_);
        key = configuration_.configurationId;
    }
    return engine_->RenderWrite(key, position, buffers, frames, formatCode, channels, firstChannel);
}

// --- Client side -------------------------------------------------------------------------------------

template <class Client, class List>
Client* AudioHub::Link(Client* client, List*& list)
{
    if (client == nullptr)
        return nullptr;
    Guard guard(listLock_);
    client->next_ = list;
    list = client;
    return client;
}

RenderHubClient* AudioHub::AddRenderClient(RenderClientCallback* callback)
{
    return Link(new RenderHubClient(callback), renderClients_);
}

CaptureHubClient* AudioHub::AddCaptureClient(CaptureClientCallback* callback)
{
    return Link(new CaptureHubClient(callback), captureClients_);
}

// Direct clients are served with the capture clients.
DirectHubClient* AudioHub::AddDirectClient(CaptureClientCallback* callback)
{
    return Link(new DirectHubClient(callback), captureClients_);
}

void AudioHub::RemoveRenderClient(RenderHubClient* client)
{
    StopRenderClient(client);
    {
        Guard list(listLock_);
        for (RenderHubClient** link = &renderClients_; *link != nullptr; link = &(*link)->next_) {
            if (*link == client) {
                *link = client->next_;
                break;
            }
        }
    }
    delete client;
}

void AudioHub::UnlinkCaptureClient(CaptureHubClient* client)
{
    // The period holds the list lock while it serves the clients: taking it
    // waits for a period under way, and no later one finds the client.
    Guard list(listLock_);
    for (CaptureHubClient** link = &captureClients_; *link != nullptr; link = &(*link)->next_) {
        if (*link == client) {
            *link = client->next_;
            break;
        }
    }
}

void AudioHub::RemoveCaptureClient(CaptureHubClient* client)
{
    SetCaptureClientActive(client, false);
    UnlinkCaptureClient(client);
    delete client;
}

void AudioHub::RemoveDirectClient(DirectHubClient* client)
{
    // Unlinked before it is stopped: a period under way may still start it
    // again from its owner's format callback, and a client left active after
    // its removal would hold the engine running for ever.
    UnlinkCaptureClient(client);
    SetCaptureClientActive(client, false);
}

void AudioHub::DeleteDirectClient(DirectHubClient* client)
{
    delete client;
}

LONG AudioHub::WriteBlock(RenderHubClient* client)
{
    // A block the engine does not take stays queued and is offered again at
    // the next period: its owner must not count audio as played that never
    // reached the device.
    if (!client->TryTakeBusy()) {
        Guard guard(client->lock_);
        if (!client->active_)
            return E_FAIL;
        client->queued_ = true;
        return E_PENDING;
    }
    LONG result;
    {
        Guard guard(client->lock_);
        if (!client->active_) {
            client->ReleaseBusy();
            return E_FAIL;
        }
        const LONG placed = client->position_;
        result = engine_->RenderWrite(static_cast<ULONG>(client->key_), &client->position_,
                                      ClientBuffers(client->buffer_, client->explicitChannels_), client->frames_,
                                      client->formatCode_, client->explicitChannels_ ? client->channels_ : 0,
                                      client->firstChannel_);
        if (result == AudioEngine::kBehind) {
            // The transport has passed the client: it is placed afresh at
            // the next period, where the block lands whole.
            client->position_ = -1;
        } else if (result == AudioEngine::kNoRoom) {
            // Too far ahead: the same place again once the transport has read on.
            client->position_ = placed;
        }
        if (result == E_PENDING || result == AudioEngine::kBehind || result == AudioEngine::kNoRoom) {
            client->queued_ = true;
        } else {
            client->pending_ += static_cast<LONG>(client->frames_);
            client->queued_ = false;
        }
    }
    client->ReleaseBusy();
    if (result == E_PENDING)
        engine_->Request(2);
    if (result == AudioEngine::kBehind)
        client->callback_->OnHubFlags(client, kHubFlagRenderBehind);
    if (result == E_PENDING || result == AudioEngine::kBehind || result == AudioEngine::kNoRoom)
        return E_PENDING;
    return result;
}

LONG AudioHub::SubmitRenderBlock(RenderHubClient* client)
{
    bool active;
    {
        Guard guard(client->lock_);
        active = client->active_;
        if (active && client->queued_)
            return E_FAIL;
    }
    if (!active) {
        // A block that can never fit the device ring would be dropped every
        // period while the client believes it plays.
        const ULONG capacity = engine_->DeviceRing().Capacity();
        AudioConfiguration configuration{};
        GetConfiguration(&configuration);
        if (capacity != 0 && client->frames_ + configuration.maximumBlockFrames > capacity - 1)
            return E_FAIL;
        bool first;
        {
            Guard count(countLock_);
            client->SetActive(true);
            first = activeCount_++ == 0;
        }
        if (first)
            engine_->Request(1);
    }
    {
        Guard guard(client->lock_);
        if (client->pending_ > 0) {
            client->queued_ = true;
            return E_PENDING;
        }
    }
    return WriteBlock(client);
}

LONG AudioHub::StopRenderClient(RenderHubClient* client)
{
    bool last;
    {
        // Every change of a client's activity is made under the count lock,
        // so the test and the change are one step.
        Guard count(countLock_);
        if (!client->active_)
            return 1;
        client->SetActive(false);
        last = --activeCount_ == 0;
    }
    if (last)
        engine_->Request(0);
    return 0;
}

LONG AudioHub::SetCaptureClientActive(CaptureHubClient* client, bool active)
{
    const ULONG minimum = active ? GetMinimumClientFrames() : 0;
    LONG before;
    {
        // Tested and changed in one step: an owner stopping its client while
        // the client's removal stops it too must count it once.
        Guard count(countLock_);
        if (client->active_ == active)
            return 1;
        if (client->frames_ < minimum)
            return E_FAIL;
        client->SetActive(active);
        before = activeCount_;
        activeCount_ += active ? 1 : -1;
    }
    if (active)
        engine_->Request(before == 0 ? 1 : 2);
    else if (before == 1)
        engine_->Request(0);
    return 0;
}

bool AudioHub::PlaceDirectClient(DirectHubClient* client, LONG position, bool afresh)
{
    // Its owner moves its place only while it writes, and it writes under
    // the delivery lock: once that is taken, no write is under way and the
    // place reads whole.
    KLOCK_QUEUE_HANDLE delivery;
    KeAcquireInStackQueuedSpinLock(&client->deliveryLock_, &delivery);
    const bool unplaced = client->position_ < 0;
    // A client its own write unplaced (the stream started again under it)
    // has been served all along: it is served in this period too, as one
    // the stream restarted under, so that it misses no frame.
    const bool joining = unplaced && !client->displaced_;
    // Placed when its owner is not writing output, so that a write finds
    // its place whole (else at the next period).
    if ((unplaced || afresh) && client->TryTakeBusy()) {
        client->Place(position, engine_->LeadOf(static_cast<ULONG>(position)), engine_->FramesRead(),
                      engine_->DeviceRing().Capacity());
        client->ReleaseBusy();
    }
    KeReleaseInStackQueuedSpinLock(&delivery);
    return joining;
}

LONG AudioHub::AdvanceRenderPosition(DirectHubClient* client, ULONG frames)
{
    if (client->position_ < 0)
        return E_FAIL;
    client->MoveOn(frames);
    return 0;
}

ULONG AudioHub::FramesRead()
{
    return engine_->FramesRead();
}
