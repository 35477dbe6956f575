// The sound card of the browser edition: an AudioWorklet that plays what the program's
// libmikmod driver mixed (display/web/audio.cpp), sent from the page in transferred buffers of
// interleaved left and right samples. It reports back what it holds, so the driver keeps about
// a quarter of a second queued, and counts its empty pulls (underruns) while a song plays.
class KobOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // Float32Arrays, interleaved stereo
    this.offset = 0;    // frames of chunks[0] already played
    this.queued = 0;    // frames held
    this.received = 0;  // frames received since the start
    this.playing = false;
    this.primed = false;  // data came since the song started: from then on a gap is an underrun
    this.underruns = 0;
    this.pulls = 0;
    this.peak = 0;
    this.quanta = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(message) {
    if (message.type === 'samples') {
      this.chunks.push(message.samples);
      this.queued += message.samples.length / 2;
      this.received += message.samples.length / 2;
      if (this.playing) this.primed = true;
    } else if (message.type === 'start') {
      this.playing = true;
      this.primed = false;
    } else if (message.type === 'stop') {
      this.playing = false;
      this.primed = false;
      this.chunks = [];
      this.offset = 0;
      this.queued = 0;
    }
  }

  report() {
    this.port.postMessage({received: this.received, queued: this.queued, underruns: this.underruns,
                           pulls: this.pulls, level: this.peak});
    this.peak = 0;
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
    let i = 0;
    while (i < left.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const frames = Math.min(left.length - i, chunk.length / 2 - this.offset);
      for (let k = 0; k < frames; k++, i++) {
        left[i] = chunk[(this.offset + k) * 2];
        right[i] = chunk[(this.offset + k) * 2 + 1];
        this.peak = Math.max(this.peak, Math.abs(left[i]), Math.abs(right[i]));
      }
      this.offset += frames;
      this.queued -= frames;
      if (this.offset * 2 >= chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    const filled = i;
    for (; i < left.length; i++) left[i] = right[i] = 0;
    if (this.playing) {
      this.pulls++;
      if (this.primed && filled < left.length) this.underruns++;
    }
    if (++this.quanta % 32 === 0) this.report();
    return true;
  }
}

registerProcessor('kob003-output', KobOutput);
