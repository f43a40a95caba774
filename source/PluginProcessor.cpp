#include "PluginProcessor.h"

OptoProcessor::OptoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

OptoProcessor::~OptoProcessor() = default;

const juce::String OptoProcessor::getName() const { return "VARELLO"; }
void OptoProcessor::prepareToPlay (double, int) {}
void OptoProcessor::releaseResources() {}
void OptoProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double OptoProcessor::getTailLengthSeconds() const { return 0.0; }
bool OptoProcessor::acceptsMidi() const { return false; }
bool OptoProcessor::producesMidi() const { return false; }
bool OptoProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* OptoProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool OptoProcessor::hasEditor() const { return true; }
int OptoProcessor::getNumPrograms() { return 1; }
int OptoProcessor::getCurrentProgram() { return 0; }
void OptoProcessor::setCurrentProgram (int) {}
const juce::String OptoProcessor::getProgramName (int) { return {}; }
void OptoProcessor::changeProgramName (int, const juce::String&) {}
void OptoProcessor::getStateInformation (juce::MemoryBlock&) {}
void OptoProcessor::setStateInformation (const void*, int) {}

bool OptoProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    return in == layout.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OptoProcessor();
}
