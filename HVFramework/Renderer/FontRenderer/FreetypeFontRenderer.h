#pragma once

#include "Renderer/FontRenderer/FontRenderer.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace HV {

// The font renderer over FreeType. Faces come from the font file catalogue
// through FreeType's cache manager, which knows them by the catalogue's face
// IDs; the FreeType state and the catalogue are process-wide and shared by
// every renderer alive: the first one builds them, the last one to go closes
// them. User-interface thread only.
class LFreetypeFontRenderer : public LFontRenderer
{
public:
    LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& processor, const RCPtr<LGlyphProcessor>& measureProcessor);
    ~LFreetypeFontRenderer() override;

    LFreetypeFontRenderer(const LFreetypeFontRenderer&) = delete;
    LFreetypeFontRenderer& operator=(const LFreetypeFontRenderer&) = delete;

    int GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& height, LONG& ascent, LONG& descent) const override;
    int RenderString(const String& text, const ConstRCPtr<LFont>& font, const RCPtr<LGlyphProcessor>& processor,
                     int start, float maxWidth, int mode) const override;

    // The cache manager's face requester: opens face 0 of the face ID's file.
    // FreeType's error code.
    static int RequestFace(void* faceID, FT_LibraryRec_* library, void* requestData, FT_FaceRec_** face);
};

HV_TYPE_NAME("class HV::LFreetypeFontRenderer", LFreetypeFontRenderer);

} // namespace HV
