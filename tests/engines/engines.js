// What the engines make of the sheet data: each frame's rectangle, cut from
// the image the engine decoded, compared with the frame file `cadrelune
// frames` wrote; the animations' frames and durations. Every check answers a
// list of faults, empty when all holds.

async function decoded(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(url + ': ' + response.status);
  return createImageBitmap(await response.blob(), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
}

function pixels(source, x, y, w, h) {
  const canvas = new OffscreenCanvas(w, h);
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.drawImage(source, x, y, w, h, 0, 0, w, h);
  return g.getImageData(0, 0, w, h).data;
}

async function compareCut(faults, label, source, rect, frameUrl) {
  const frame = await decoded(frameUrl);
  if (frame.width !== rect.w || frame.height !== rect.h) {
    faults.push(`${label}: a ${rect.w} x ${rect.h} rectangle, the frame file is ${frame.width} x ${frame.height}`);
    return;
  }
  const cut = pixels(source, rect.x, rect.y, rect.w, rect.h);
  const want = pixels(frame, 0, 0, rect.w, rect.h);
  for (let i = 0; i < want.length; i++) {
    if (cut[i] !== want[i]) {
      faults.push(`${label}: byte ${i} of the cut is ${cut[i]}, the frame file's ${want[i]}`);
      return;
    }
  }
}

function frameUrl(k, count) {
  return 'frames/frame-' + String(k).padStart(Math.max(4, String(count - 1).length), '0') + '.png';
}

// pixi.js resolves meta.image against the JSON's address itself.
window.checkPixi = async function (jsonUrl, count, animation) {
  const faults = [];
  const sheet = await PIXI.Assets.load(jsonUrl);
  const names = Object.keys(sheet.data.frames);
  if (names.length !== count) faults.push(`pixi: ${names.length} frames, the clip ${count}`);
  const source = sheet.textureSource.resource;
  for (let k = 0; k < names.length; k++) {
    const f = sheet.textures[names[k]].frame;
    await compareCut(faults, `pixi ${names[k]}`, source, { x: f.x, y: f.y, w: f.width, h: f.height }, frameUrl(k, count));
  }
  if (animation) {
    const frames = sheet.animations[animation];
    if (!frames || frames.length !== count) faults.push(`pixi: animations["${animation}"] has ${frames && frames.length} frames`);
  }
  return faults;
};

// Phaser takes the image's address from the page: the one meta.image names
// from the JSON's folder.
window.checkPhaser = function (jsonUrl, count, durations) {
  return new Promise((resolve) => {
    fetch(jsonUrl).then((r) => r.json()).then((data) => {
      const imageUrl = new URL(data.meta.image, new URL(jsonUrl, location.href)).href;
      const faults = [];
      const aseprite = durations !== null;
      const game = new Phaser.Game({
        type: Phaser.CANVAS, width: 1, height: 1, banner: false, audio: { noAudio: true },
        scene: {
          preload() {
            if (aseprite) this.load.aseprite('sheet', imageUrl, jsonUrl);
            else this.load.atlas('sheet', imageUrl, jsonUrl);
          },
          async create() {
            const texture = this.textures.get('sheet');
            const names = texture.getFrameNames();
            if (names.length !== count) faults.push(`phaser: ${names.length} frames, the clip ${count}`);
            const source = texture.getSourceImage();
            for (let k = 0; k < names.length; k++) {
              const f = texture.get(names[k]);
              await compareCut(faults, `phaser ${names[k]}`, source, { x: f.cutX, y: f.cutY, w: f.cutWidth, h: f.cutHeight }, frameUrl(k, count));
            }
            if (aseprite) {
              const anims = this.anims.createFromAseprite('sheet');
              const walk = anims.find((a) => a.key === 'walk');
              if (!walk) faults.push('phaser: no animation "walk" from meta.frameTags');
              else {
                const got = walk.frames.map((f) => f.duration);
                if (JSON.stringify(got) !== JSON.stringify(durations)) faults.push(`phaser: durations ${got}, the clip's ${durations}`);
              }
            }
            game.destroy(true);
            resolve(faults);
          },
        },
      });
    }).catch((e) => resolve(['phaser: ' + e]));
  });
};

// The animation playing, scaled up, in both engines: for the picture.
window.play = async function (pixiJson, aseJson) {
  const app = new PIXI.Application();
  await app.init({ width: 200, height: 150, background: '#20242a' });
  document.getElementById('pixi').appendChild(app.canvas);
  const sheet = await PIXI.Assets.load(pixiJson);
  sheet.textureSource.scaleMode = 'nearest';
  const sprite = new PIXI.AnimatedSprite(sheet.animations.walk);
  sprite.scale.set(5);
  sprite.animationSpeed = 0.12;
  sprite.position.set(20, 15);
  sprite.play();
  app.stage.addChild(sprite);
  const data = await (await fetch(aseJson)).json();
  const imageUrl = new URL(data.meta.image, new URL(aseJson, location.href)).href;
  new Phaser.Game({
    type: Phaser.CANVAS, width: 200, height: 150, parent: 'phaser', backgroundColor: '#20242a', banner: false,
    pixelArt: true, audio: { noAudio: true },
    scene: {
      preload() { this.load.aseprite('walk', imageUrl, aseJson); },
      create() {
        this.anims.createFromAseprite('walk');
        this.add.sprite(100, 75, 'walk').setScale(5).play({ key: 'walk', repeat: -1 });
      },
    },
  });
};
