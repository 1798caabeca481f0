// The application object of tests: the framework's own, with a measurement
// renderer that the test chooses (a RecordingRenderer unless told otherwise).
#pragma once

#include "Application/FrameworkApp.h"
#include "RecordingRenderer.h"

namespace velmora::test {

class TestApplication : public HV::LFrameworkApp
{
public:
    TestApplication() : m_renderer(new RecordingRenderer), m_measurement(m_renderer.Get()) {}

    HV::ConstRCPtr<HV::LMeasurementRenderer> GetMeasurementRenderer() const override { return m_measurement; }

    // The recording renderer made with the application.
    RecordingRenderer& Renderer() { return *m_renderer; }
    // Another measurement renderer, or none.
    void SetMeasurementRenderer(const HV::ConstRCPtr<HV::LMeasurementRenderer>& renderer)
    {
        m_measurement = renderer;
    }

private:
    HV::RCPtr<RecordingRenderer> m_renderer;
    HV::ConstRCPtr<HV::LMeasurementRenderer> m_measurement;
};

} // namespace velmora::test
