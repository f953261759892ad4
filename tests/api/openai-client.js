// Drives OpenAI's own Node client against the local API: two
// transcriptions of a WAV (JSON and text) and one speech request. Prints
// what came back as one JSON line.
const OpenAI = require(process.env.OPENAI_CLIENT);
const fs = require('fs');

(async () => {
  const client = new OpenAI({
    apiKey: process.env.WENDLE_TOKEN,
    baseURL: `http://127.0.0.1:${process.env.WENDLE_PORT}/v1`,
    maxRetries: 0,
  });
  const json = await client.audio.transcriptions.create({
    file: fs.createReadStream(process.env.WENDLE_WAV),
    model: 'whisper-1',
    language: 'en',
  });
  const text = await client.audio.transcriptions.create({
    file: fs.createReadStream(process.env.WENDLE_WAV),
    model: 'whisper-1',
    response_format: 'text',
  });
  const speech = await client.audio.speech.create({
    model: 'tts-1',
    voice: 'alloy',
    input: 'Hello from Node',
    response_format: 'wav',
  });
  const audio = Buffer.from(await speech.arrayBuffer());
  let refused = null;
  try {
    await new OpenAI({ apiKey: 'wrong', baseURL: client.baseURL, maxRetries: 0 }).models.list();
  } catch (error) {
    refused = error.status;
  }
  console.log(JSON.stringify({
    json: json.text,
    text: String(text),
    audio: audio.toString('utf8'),
    contentType: speech.headers.get('content-type'),
    refused,
  }));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
